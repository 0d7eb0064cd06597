// The small Markdown dialect of room pages, parsed into a tree that the view
// renders as elements: text never becomes markup, and only http, https and
// mailto targets ever become links.

export type Inline =
  | { kind: "text"; text: string }
  | { kind: "code"; text: string }
  | { kind: "bold"; children: Inline[] }
  | { kind: "em"; children: Inline[] }
  | { kind: "link"; href: string; children: Inline[] };

/** A line of a paragraph, quote or list item. */
export type Line = Inline[];

export type Block =
  | { kind: "code"; text: string }
  | { kind: "heading"; level: 1 | 2 | 3; children: Inline[] }
  | { kind: "rule" }
  | { kind: "list"; ordered: boolean; items: Line[][] }
  | { kind: "quote"; lines: Line[] }
  | { kind: "paragraph"; lines: Line[] };

const FENCE = /^ *```/;
const HEADING = /^(#{1,6}) (.*)$/;
const RULE = /^ *([-*_])(?: *\1){2,} *$/;
const UNORDERED = /^[-*+] (.*)$/;
const ORDERED = /^\d{1,3}[.)] (.*)$/;
const QUOTE = /^> ?(.*)$/;
const CONTINUATION = /^ {2,}\S/;

const isBlank = (line: string) => line.trim() === "";
const startsBlock = (line: string) =>
  FENCE.test(line) || HEADING.test(line) || RULE.test(line) || UNORDERED.test(line) || ORDERED.test(line) || QUOTE.test(line);

export function parseMarkdown(source: string): Block[] {
  const lines = source.replace(/\r\n?/g, "\n").split("\n");
  const blocks: Block[] = [];
  let i = 0;
  while (i < lines.length) {
    const line = lines[i]!;
    if (isBlank(line)) {
      i++;
    } else if (FENCE.test(line)) {
      const end = lines.findIndex((l, at) => at > i && FENCE.test(l));
      const stop = end < 0 ? lines.length : end;
      blocks.push({ kind: "code", text: lines.slice(i + 1, stop).join("\n") });
      i = stop + 1;
    } else if (HEADING.test(line)) {
      const [, marks, text] = HEADING.exec(line)!;
      const title = text!.replace(/(^|\s+)#+\s*$/, "").trim();
      blocks.push({ kind: "heading", level: Math.min(marks!.length, 3) as 1 | 2 | 3, children: parseInline(title) });
      i++;
    } else if (RULE.test(line)) {
      blocks.push({ kind: "rule" });
      i++;
    } else if (UNORDERED.test(line) || ORDERED.test(line)) {
      const pattern = UNORDERED.test(line) ? UNORDERED : ORDERED;
      const items: Line[][] = [];
      while (i < lines.length) {
        const item = pattern.exec(lines[i]!);
        if (item) items.push([parseInline(item[1]!.trim())]);
        else if (CONTINUATION.test(lines[i]!)) items.at(-1)!.push(parseInline(lines[i]!.trim()));
        else break;
        i++;
      }
      blocks.push({ kind: "list", ordered: pattern === ORDERED, items });
    } else if (QUOTE.test(line)) {
      const quoted: Line[] = [];
      for (let m = QUOTE.exec(line); m; m = i < lines.length ? QUOTE.exec(lines[i]!) : null) {
        quoted.push(parseInline(m[1]!.trim()));
        i++;
      }
      blocks.push({ kind: "quote", lines: quoted });
    } else {
      const paragraph: Line[] = [];
      while (i < lines.length && !isBlank(lines[i]!) && (paragraph.length === 0 || !startsBlock(lines[i]!))) {
        paragraph.push(parseInline(lines[i]!.trim()));
        i++;
      }
      blocks.push({ kind: "paragraph", lines: paragraph });
    }
  }
  return blocks;
}

/** A target that may become a link: http, https or mailto, as the browser reads it. */
export function safeHref(target: string): string | null {
  try {
    const url = new URL(target.trim());
    return ["http:", "https:", "mailto:"].includes(url.protocol) ? url.href : null;
  } catch {
    return null;
  }
}

const BARE_LINK = /^https?:\/\/[^\s<>]+/;
const BARE_LINK_END = /[.,;:!?"'()[\]{}]+$/;
const WORD = /[\p{L}\p{N}]/u;

/** A bare http or https address at the start of `rest`, as page text reads one; null when there is none. */
function bareLink(rest: string): { address: string; href: string } | null {
  const bare = BARE_LINK.exec(rest);
  const address = bare ? bare[0].replace(BARE_LINK_END, "") : "";
  const href = address ? safeHref(address) : null;
  return href && /^https?:\/\/./i.test(address) ? { address, href } : null;
}

/**
 * `text` as plain runs and the bare http and https addresses in it, by the
 * rule of page text (an address starts a word and does not end in
 * punctuation); chat messages show those as links.
 */
export function splitLinks(text: string): Array<{ text: string; href?: string }> {
  const out: Array<{ text: string; href?: string }> = [];
  let from = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i]!;
    if ((c !== "h" && c !== "H") || (i > 0 && WORD.test(text[i - 1]!))) continue;
    const link = bareLink(text.slice(i));
    if (!link) continue;
    if (i > from) out.push({ text: text.slice(from, i) });
    out.push({ text: link.address, href: link.href });
    i += link.address.length - 1;
    from = i + 1;
  }
  if (from < text.length) out.push({ text: text.slice(from) });
  return out;
}

export function parseInline(text: string): Inline[] {
  const out: Inline[] = [];
  let plain = "";
  const flush = () => {
    if (plain) out.push({ kind: "text", text: plain });
    plain = "";
  };
  const push = (node: Inline) => {
    flush();
    out.push(node);
  };

  let i = 0;
  while (i < text.length) {
    const rest = text.slice(i);
    const c = text[i]!;

    if (c === "`") {
      const end = text.indexOf("`", i + 1);
      if (end > i + 1) {
        push({ kind: "code", text: text.slice(i + 1, end) });
        i = end + 1;
        continue;
      }
    }

    if (rest.startsWith("**")) {
      let end = text.indexOf("**", i + 2);
      // In a run of three or more stars the bold closes with the last two.
      while (end >= 0 && text[end + 2] === "*") end++;
      const inner = end > i + 2 ? text.slice(i + 2, end) : "";
      if (inner && !inner.startsWith(" ") && !inner.endsWith(" ")) {
        push({ kind: "bold", children: parseInline(inner) });
        i = end + 2;
        continue;
      }
    }

    if (c === "[") {
      const link = /^\[([^\]]*)\]\(([^)\s]*)\)/.exec(rest);
      if (link) {
        const href = safeHref(link[2]!);
        const label = parseInline(link[1]!);
        if (href) push({ kind: "link", href, children: label });
        else {
          flush();
          out.push(...label);
        }
        i += link[0].length;
        continue;
      }
    }

    if ((c === "h" || c === "H") && (i === 0 || !WORD.test(text[i - 1]!))) {
      const link = bareLink(rest);
      if (link) {
        push({ kind: "link", href: link.href, children: [{ kind: "text", text: link.address }] });
        i += link.address.length;
        continue;
      }
    }

    if (c === "*" || c === "_") {
      const underscore = c === "_";
      const opens = !underscore || i === 0 || !WORD.test(text[i - 1]!);
      const end = opens ? closingMark(text, c, i + 1) : -1;
      if (end > i + 1) {
        push({ kind: "em", children: parseInline(text.slice(i + 1, end)) });
        i = end + 1;
        continue;
      }
    }

    plain += c;
    i++;
  }
  flush();
  return out;
}

/** Where emphasis opened with `mark` closes: not a bold mark, and for underscores not inside a word. */
function closingMark(text: string, mark: string, from: number): number {
  for (let at = text.indexOf(mark, from); at >= 0; at = text.indexOf(mark, at + 1)) {
    if (mark === "*" && (text[at + 1] === "*" || text[at - 1] === "*")) continue;
    if (mark === "_" && at + 1 < text.length && WORD.test(text[at + 1]!)) continue;
    return at;
  }
  return -1;
}
