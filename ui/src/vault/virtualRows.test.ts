import { describe, expect, it } from "vitest";
import { moveItem } from "./edits";
import { drawnRange, dropIndex, rowOffsets } from "./virtualRows";

const ids = ["a", "b", "c", "d", "e"];
const offsets = rowOffsets(ids, new Map([["b", 100]]), 40); // 0 40 140 180 220 260

describe("drawn rows", () => {
  it.each<[number, number, number, { start: number; end: number }]>([
    [0, 50, 0, { start: 0, end: 2 }],
    [130, 30, 0, { start: 1, end: 3 }],
    [0, 1000, 0, { start: 0, end: 5 }],
    [200, 20, 50, { start: 2, end: 5 }],
  ])("from %i, %i high, %i to spare", (top, height, overscan, range) => {
    expect(drawnRange(offsets, top, height, overscan)).toEqual(range);
  });
});

describe("moving by hand", () => {
  it.each<[number, number]>([
    [0, 0],
    [19, 0],
    [21, 1],
    [89, 1],
    [91, 2],
    [239, 4],
    [241, 5],
    [999, 5],
  ])("a pointer at %i drops before row %i", (y, at) => expect(dropIndex(offsets, y)).toBe(at));

  it.each<[number, number, string]>([
    [1, 1, "abcde"],
    [1, 2, "abcde"],
    [1, 0, "bacde"],
    [0, 5, "bcdea"],
    [3, 1, "adbce"],
    [0, 2, "bacde"],
  ])("moves place %i to the gap before %i", (from, to, order) => {
    expect(moveItem(ids, from, to).join("")).toBe(order);
  });
});
