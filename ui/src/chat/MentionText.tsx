import { Fragment } from "react";
import { openLink } from "../desktop";
import { splitLinks } from "../rooms/markdown";
import { markMentions } from "./mentions";

/**
 * A message's text with its mentions of `names` marked, the user's own apart,
 * and its web addresses as links that open through the link opener.
 */
export function MentionText({ text, names, ownName }: { text: string; names: readonly string[]; ownName: string | null }) {
  return (
    <p className="message__body">
      {markMentions(text, names, ownName).map((piece, i) =>
        piece.mention ? (
          <mark key={i} className={`mention mention--${piece.mention}`}>
            {piece.text}
          </mark>
        ) : (
          <Fragment key={i}>
            {splitLinks(piece.text).map((part, j) =>
              part.href ? (
                <a
                  key={j}
                  className="message__link"
                  href={part.href}
                  rel="noreferrer"
                  onClick={(e) => {
                    e.preventDefault();
                    void openLink(part.href!);
                  }}>
                  {part.text}
                </a>
              ) : (
                <Fragment key={j}>{part.text}</Fragment>
              ),
            )}
          </Fragment>
        ),
      )}
    </p>
  );
}
