import { Fragment } from "react";
import { markMentions } from "./mentions";

/** A message's text with its mentions of `names` marked, the user's own apart. */
export function MentionText({ text, names, ownName }: { text: string; names: readonly string[]; ownName: string | null }) {
  return (
    <p className="message__body">
      {markMentions(text, names, ownName).map((piece, i) =>
        piece.mention ? (
          <mark key={i} className={`mention mention--${piece.mention}`}>
            {piece.text}
          </mark>
        ) : (
          <Fragment key={i}>{piece.text}</Fragment>
        ),
      )}
    </p>
  );
}
