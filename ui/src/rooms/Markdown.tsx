// A room page: the parsed Markdown as elements. Links open through the
// desktop shell's link opener.
import { Fragment, useMemo } from "react";
import { openLink } from "../desktop";
import { parseMarkdown, type Inline, type Line } from "./markdown";

export function Markdown({ source }: { source: string }) {
  const blocks = useMemo(() => parseMarkdown(source), [source]);
  return (
    <div className="markdown">
      {blocks.map((block, i) => {
        switch (block.kind) {
          case "code":
            return (
              <pre key={i}>
                <code>{block.text}</code>
              </pre>
            );
          case "heading": {
            const Tag = (["h2", "h3", "h4"] as const)[block.level - 1]!;
            return (
              <Tag key={i}>
                <Inlines nodes={block.children} />
              </Tag>
            );
          }
          case "rule":
            return <hr key={i} />;
          case "list": {
            const Tag = block.ordered ? "ol" : "ul";
            return (
              <Tag key={i}>
                {block.items.map((item, j) => (
                  <li key={j}>
                    <Lines lines={item} />
                  </li>
                ))}
              </Tag>
            );
          }
          case "quote":
            return (
              <blockquote key={i}>
                <Lines lines={block.lines} />
              </blockquote>
            );
          case "paragraph":
            return (
              <p key={i}>
                <Lines lines={block.lines} />
              </p>
            );
        }
      })}
    </div>
  );
}

function Lines({ lines }: { lines: Line[] }) {
  return lines.map((line, i) => (
    <Fragment key={i}>
      {i > 0 && <br />}
      <Inlines nodes={line} />
    </Fragment>
  ));
}

function Inlines({ nodes }: { nodes: Inline[] }) {
  return nodes.map((node, i) => {
    switch (node.kind) {
      case "text":
        return <Fragment key={i}>{node.text}</Fragment>;
      case "code":
        return <code key={i}>{node.text}</code>;
      case "bold":
        return (
          <strong key={i}>
            <Inlines nodes={node.children} />
          </strong>
        );
      case "em":
        return (
          <em key={i}>
            <Inlines nodes={node.children} />
          </em>
        );
      case "link":
        return (
          <a key={i} href={node.href} rel="noreferrer" onClick={(e) => (e.preventDefault(), openLink(node.href))}>
            <Inlines nodes={node.children} />
          </a>
        );
    }
  });
}
