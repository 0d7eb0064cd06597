// The message composer: a growing text area that sends on Enter, keeps a
// draft per conversation, and offers member names after an at sign.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { insertMention, mentionCandidates, mentionQuery } from "./mentions";
import { MAX_BODY } from "./messages";

export function Composer({ conversationId, names, draft, onDraft, onSend, onTyping, disabledNotice }: {
  conversationId: string;
  names: readonly string[];
  draft: string;
  onDraft: (text: string) => void;
  /** Sends the text; resolves with what the composer holds afterwards. */
  onSend: (text: string) => Promise<string>;
  onTyping?: (hasText: boolean) => void;
  /** Why sending is not possible now, or null when it is. */
  disabledNotice?: string | null;
}) {
  const [text, setText] = useState(draft);
  const [caret, setCaret] = useState(0);
  const [picked, setPicked] = useState(0);
  const [dismissedAt, setDismissedAt] = useState<number | null>(null);
  const area = useRef<HTMLTextAreaElement>(null);

  // Each conversation has its own draft.
  useEffect(() => {
    setText(draft);
    setDismissedAt(null);
  }, [conversationId]);

  // One row that grows with its content.
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, 200)}px`;
  }, [text]);

  const open = mentionQuery(text, caret);
  const candidates = open && dismissedAt !== open.at ? mentionCandidates(names, open.query) : [];
  const choice = candidates.length ? picked % candidates.length : 0;

  const change = (value: string, at: number) => {
    setText(value);
    setCaret(at);
    setPicked(0);
    onDraft(value);
    onTyping?.(value.trim() !== "");
  };

  const insert = (name: string) => {
    const done = insertMention(text, caret, name);
    if (!done) return;
    change(done.text, done.caret);
    requestAnimationFrame(() => area.current?.setSelectionRange(done.caret, done.caret));
  };

  const send = async () => {
    if (text.trim() === "") return;
    const sent = text;
    setText("");
    onTyping?.(false);
    // What was typed while the message went out stays; a failed send's text
    // comes back only into an empty box.
    const back = await onSend(sent);
    if (back) setText((now) => (now === "" ? back : now));
  };

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (candidates.length) {
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        setPicked((choice + (e.key === "ArrowDown" ? 1 : candidates.length - 1)) % candidates.length);
        return;
      }
      if (e.key === "Enter" || e.key === "Tab") {
        e.preventDefault();
        insert(candidates[choice]!);
        return;
      }
      if (e.key === "Escape") {
        e.preventDefault();
        setDismissedAt(open!.at);
        return;
      }
    }
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      void send();
    }
  };

  return (
    <div className="composer">
      {disabledNotice && <p className="notice composer__notice">{disabledNotice}</p>}
      {candidates.length > 0 && (
        <ul className="mention-list" role="listbox" aria-label="Mention someone">
          {candidates.map((name, i) => (
            <li key={name} role="option" aria-selected={i === choice} className={i === choice ? "is-active" : undefined}
              onMouseDown={(e) => { e.preventDefault(); insert(name); }}>
              @{name}
            </li>
          ))}
        </ul>
      )}
      <div className="composer__box">
        <textarea ref={area} rows={1} maxLength={MAX_BODY} placeholder="Write a message" aria-label="Write a message" value={text}
          disabled={!!disabledNotice}
          onChange={(e) => change(e.target.value, e.target.selectionStart)}
          onSelect={(e) => setCaret(e.currentTarget.selectionStart)}
          onKeyDown={onKey} />
        <button type="button" className="btn btn--primary composer__send" disabled={!!disabledNotice || text.trim() === ""} onClick={() => void send()}>
          Send
        </button>
      </div>
    </div>
  );
}
