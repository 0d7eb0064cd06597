import { afterEach, describe, expect, it } from "vitest";
import { installPageRules } from "./pageRules";

let uninstall: () => void = () => {};
afterEach(() => {
  uninstall();
  document.body.innerHTML = "";
});

function fire(target: Element, event: Event): boolean {
  target.dispatchEvent(event);
  return event.defaultPrevented;
}

const wheel = (deltaY: number) => new WheelEvent("wheel", { deltaY, bubbles: true, cancelable: true });

function scrollable(el: HTMLElement, top: number) {
  el.style.overflowY = "auto";
  Object.defineProperty(el, "scrollHeight", { value: 500 });
  Object.defineProperty(el, "clientHeight", { value: 100 });
  el.scrollTop = top;
}

describe("page-wide rules", () => {
  it("suppresses the context menu except in text fields", () => {
    document.body.innerHTML = `<p id="p">text</p><input id="i"><div contenteditable="true"><b id="e">x</b></div>`;
    uninstall = installPageRules();
    const menu = () => new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    expect(fire(document.getElementById("p")!, menu())).toBe(true);
    expect(fire(document.getElementById("i")!, menu())).toBe(false);
    expect(fire(document.getElementById("e")!, menu())).toBe(false);
  });

  it("cancels the wheel under an overlay unless the top overlay can still scroll that way", () => {
    document.body.innerHTML = `<div id="page"></div><div data-overlay><div id="below"></div></div><div data-overlay><div id="list"></div></div>`;
    uninstall = installPageRules();
    const list = document.getElementById("list")!;
    scrollable(list, 0);
    expect(fire(document.getElementById("page")!, wheel(40))).toBe(true);
    expect(fire(document.getElementById("below")!, wheel(40))).toBe(true);
    expect(fire(list, wheel(40))).toBe(false);
    expect(fire(list, wheel(-40))).toBe(true);
    list.scrollTop = 399.5; // within the 1-pixel tolerance of the end
    expect(fire(list, wheel(40))).toBe(true);
  });

  it("leaves the wheel alone without an overlay", () => {
    document.body.innerHTML = `<div id="page"></div>`;
    uninstall = installPageRules();
    expect(fire(document.getElementById("page")!, wheel(40))).toBe(false);
  });
});
