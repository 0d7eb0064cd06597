import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { Markdown } from "./Markdown";
import { parseInline, parseMarkdown, type Block, type Inline } from "./markdown";

const t = (text: string): Inline => ({ kind: "text", text });
const p = (...lines: Inline[][]): Block => ({ kind: "paragraph", lines });

describe("room page Markdown", () => {
  it.each<[string, string, Block[]]>([
    ["a fence runs to the next fence", "```\n# not a heading\n  kept\n```\nafter", [{ kind: "code", text: "# not a heading\n  kept" }, p([t("after")])]],
    ["an open fence runs to the end", "  ```js\nx", [{ kind: "code", text: "x" }]],
    [
      "headings drop trailing marks; deep levels share the third size",
      "## Title ##\n##### Small\n#NoSpace",
      [{ kind: "heading", level: 2, children: [t("Title")] }, { kind: "heading", level: 3, children: [t("Small")] }, p([t("#NoSpace")])],
    ],
    ["rules of three or more equal marks", "---\n* * *\n_ _ _\n-- -x", [{ kind: "rule" }, { kind: "rule" }, { kind: "rule" }, p([t("-- -x")])]],
    [
      "a list item continues on an indented line; the other kind starts a new list",
      "- one\n  more\n+ two\n1. first\n2) second",
      [
        { kind: "list", ordered: false, items: [[[t("one")], [t("more")]], [[t("two")]]] },
        { kind: "list", ordered: true, items: [[[t("first")]], [[t("second")]]] },
      ],
    ],
    ["four digits are not a list", "1234. no", [p([t("1234. no")])]],
    [
      "quotes and paragraphs keep their trimmed lines",
      ">  a\n>b\n\n  one  \ntwo\r\nthree",
      [{ kind: "quote", lines: [[t("a")], [t("b")]] }, p([t("one")], [t("two")], [t("three")])],
    ],
    ["a heading ends a paragraph", "text\n# Head", [p([t("text")]), { kind: "heading", level: 1, children: [t("Head")] }]],
  ])("%s", (_, source, blocks) => {
    expect(parseMarkdown(source)).toEqual(blocks);
  });

  it.each<[string, string, Inline[]]>([
    ["inline code keeps its marks", "a `**b**` c", [t("a "), { kind: "code", text: "**b**" }, t(" c")]],
    ["bold may not start or end with a space", "**bold** and ** not** and **no **", [{ kind: "bold", children: [t("bold")] }, t(" and ** not** and **no **")]],
    [
      "emphasis with underscores only outside words",
      "_yes_ snake_case_name *also*",
      [{ kind: "em", children: [t("yes")] }, t(" snake_case_name "), { kind: "em", children: [t("also")] }],
    ],
    [
      "marks nest inside bold and link texts",
      "**a *b*** [**go**](https://x.org)",
      [
        { kind: "bold", children: [t("a "), { kind: "em", children: [t("b")] }] },
        t(" "),
        { kind: "link", href: "https://x.org/", children: [{ kind: "bold", children: [t("go")] }] },
      ],
    ],
    [
      "bracket links with unsafe targets are text",
      "[click](javascript:alert(1)) [mail](mailto:a@b.org) [rel](/x)",
      [t("click"), t(") "), { kind: "link", href: "mailto:a@b.org", children: [t("mail")] }, t(" "), t("rel")],
    ],
    [
      "bare links stop before trailing punctuation",
      "See https://a.org/x?y=1, or (http://b.org).",
      [
        t("See "),
        { kind: "link", href: "https://a.org/x?y=1", children: [t("https://a.org/x?y=1")] },
        t(", or ("),
        { kind: "link", href: "http://b.org/", children: [t("http://b.org")] },
        t(")."),
      ],
    ],
    ["a bare scheme alone is text", "https:// only", [t("https:// only")]],
  ])("%s", (_, source, inline) => {
    expect(parseInline(source)).toEqual(inline);
  });

  it("never throws, never links anything but http, https and mailto, and never writes markup from the text", () => {
    const pieces = [
      "*",
      "**",
      "_",
      "`",
      "[",
      "]",
      "(",
      ")",
      "#",
      "# ",
      "- ",
      "1. ",
      "> ",
      "```",
      "\n",
      "\n\n",
      "  ",
      "a",
      "word",
      "javascript:alert(1)",
      "http://x.org",
      "https://y.org/p",
      "mailto:z@w.org",
      "data:text/html,<b>",
      "<script>alert(1)</script>",
      "<img src=x onerror=alert(1)>",
      "&amp;",
      '"',
      "'",
    ];
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    const links = (nodes: Inline[]): string[] =>
      nodes.flatMap((n) => (n.kind === "link" ? [n.href, ...links(n.children)] : "children" in n ? links(n.children) : []));
    for (let run = 0; run < 2000; run++) {
      const source = Array.from({ length: 1 + Math.floor(random() * 30) }, () => pieces[Math.floor(random() * pieces.length)]).join("");
      const blocks = parseMarkdown(source);
      const inline = blocks.flatMap((b) =>
        b.kind === "heading" ? [b.children] : b.kind === "paragraph" || b.kind === "quote" ? b.lines : b.kind === "list" ? b.items.flat() : [],
      );
      for (const href of inline.flatMap(links)) expect(href).toMatch(/^(https?:\/\/|mailto:)/);
      const html = renderToStaticMarkup(<Markdown source={source} />);
      expect(html).not.toMatch(/<(script|img|iframe|object|svg|style)\b/i);
      expect(html).not.toMatch(/href="(?!https?:|mailto:)/);
    }
  });
});
