import { describe, expect, it } from "vitest";
import { safeLinkUrl } from "./links";

describe("safeLinkUrl", () => {
  it.each([
    ["http://example.com", "http://example.com/"],
    ["https://example.com/room?id=3#links", "https://example.com/room?id=3#links"],
    ["HTTPS://Example.COM/x", "https://example.com/x"],
    ["  https://example.com/padded  ", "https://example.com/padded"],
    ["mailto:lead@example.com?subject=Hi", "mailto:lead@example.com?subject=Hi"],
  ])("accepts %j", (input, normalised) => {
    expect(safeLinkUrl(input)).toBe(normalised);
  });

  it.each([
    "javascript:alert(1)",
    "JaVaScRiPt:alert(1)",
    " javascript:alert(1)",
    "java\tscript:alert(1)",
    "file:///etc/passwd",
    "data:text/html,<script>alert(1)</script>",
    "tallowin://localhost/index.html",
    "vbscript:msgbox",
    "ftp://example.com/file",
    "/rooms/3",
    "//example.com/x",
    "example.com",
    "https://",
    "",
    "not a url",
  ])("refuses %j", (input) => {
    expect(safeLinkUrl(input)).toBeNull();
  });
});
