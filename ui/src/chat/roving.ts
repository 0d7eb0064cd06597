// Lists that are one Tab stop: the conversation and room lists of the rail
// and the messages of a log. Tab reaches one item (the current one, else the
// one focused last, else the first or, in a log, the newest); the arrow keys,
// Home and End move between the items; the right and left arrows move
// between an item and the controls inside it (a row's "Join", a message's
// actions and links), which have no Tab stop of their own. Enter on a
// message opens its actions.
import { useCallback, useLayoutEffect, useRef, type KeyboardEvent, type RefObject } from "react";

const FOCUSABLE = "a[href], button, input, select, textarea, [tabindex]";

export interface RovingOptions {
  /** What the items are, inside the container. */
  items: string;
  /** An item's group of controls: the item itself, or (a row) the element around it. */
  groupOf?: (item: HTMLElement) => HTMLElement;
  /** Which item is the Tab stop when none was focused yet. */
  start?: "first" | "last";
  /** Enter on an item clicks this control inside it (a message's actions). */
  enter?: string;
}

export function useRoving(container: RefObject<HTMLElement | null>, { items, groupOf = (item) => item, start = "first", enter }: RovingOptions) {
  const last = useRef<HTMLElement | null>(null);

  const itemsNow = useCallback(() => [...(container.current?.querySelectorAll<HTMLElement>(items) ?? [])], [container, items]);
  const controlsOf = useCallback(
    (item: HTMLElement) => [...groupOf(item).querySelectorAll<HTMLElement>(FOCUSABLE)].filter((c) => c !== item && !c.matches(items) && !c.hidden),
    [groupOf, items],
  );

  // Every render may add or replace items: one Tab stop, every other item and control out of the Tab order.
  useLayoutEffect(() => {
    const all = itemsNow();
    if (all.length === 0) return;
    const current = all.find((i) => i.getAttribute("aria-current") === "true");
    const stop = current ?? (last.current && all.includes(last.current) ? last.current : start === "last" ? all[all.length - 1]! : all[0]!);
    for (const item of all) {
      item.tabIndex = item === stop ? 0 : -1;
      for (const control of controlsOf(item)) control.tabIndex = -1;
    }
  });

  const itemOf = (target: EventTarget | null): HTMLElement | null => {
    if (!(target instanceof HTMLElement)) return null;
    return itemsNow().find((i) => i === target || groupOf(i).contains(target)) ?? null;
  };

  const move = (to: HTMLElement | undefined) => {
    if (!to) return;
    for (const item of itemsNow()) item.tabIndex = item === to ? 0 : -1;
    last.current = to;
    to.focus();
  };

  const onKeyDown = (e: KeyboardEvent) => {
    const target = e.target as HTMLElement;
    // Open menus and fields keep their own keys.
    if (target.closest("[role=menu], [role=listbox]") || target.matches("input, textarea, select")) return;
    const item = itemOf(target);
    if (!item) return;
    const all = itemsNow();
    const at = all.indexOf(item);
    const onItem = target === item;
    const controls = controlsOf(item);
    let handled = true;
    switch (e.key) {
      case "ArrowDown":
        move(all[at + 1]);
        break;
      case "ArrowUp":
        move(all[at - 1]);
        break;
      case "Home":
        move(all[0]);
        break;
      case "End":
        move(all[all.length - 1]);
        break;
      case "ArrowRight":
        (onItem ? controls[0] : controls[controls.indexOf(target) + 1])?.focus();
        break;
      case "ArrowLeft":
        if (onItem) handled = false;
        else (controls[controls.indexOf(target) - 1] ?? item).focus();
        break;
      case "Escape":
        if (onItem) handled = false;
        else item.focus();
        break;
      case "Enter": {
        const control = onItem && enter ? item.querySelector<HTMLElement>(enter) : null;
        if (control) control.click();
        else handled = false;
        break;
      }
      default:
        handled = false;
    }
    if (handled) e.preventDefault();
  };

  const onFocus = (e: React.FocusEvent) => {
    const item = itemOf(e.target);
    if (!item) return;
    last.current = item;
    for (const other of itemsNow()) other.tabIndex = other === item ? 0 : -1;
  };

  return { onKeyDown, onFocus };
}
