// Long desk lists draw a window of their cards that grows as the view nears
// its end (see ../shell/Window), so that a section of thousands of tasks or
// events opens as fast as one of ten.

/** Cards drawn at first, and added each time the view nears the end. */
export const DRAWN_STEP = 60;

/** The first `limit` items of grouped lists, in their groups; a group left with none is left out. */
export function firstOfGroups<G, I>(groups: readonly G[], items: (g: G) => readonly I[], limit: number): Array<{ group: G; shown: readonly I[] }> {
  const out: Array<{ group: G; shown: readonly I[] }> = [];
  let left = limit;
  for (const group of groups) {
    if (left <= 0) break;
    const shown = items(group).slice(0, left);
    left -= shown.length;
    out.push({ group, shown });
  }
  return out;
}

/** How far into the groups an item lies, counted as drawn; -1 when it is in none. */
export function drawnIndex<G, I>(groups: readonly G[], items: (g: G) => readonly I[], match: (item: I) => boolean): number {
  let at = 0;
  for (const group of groups) {
    const list = items(group);
    const i = list.findIndex(match);
    if (i >= 0) return at + i;
    at += list.length;
  }
  return -1;
}
