// The message composer: a growing text area that sends on Enter, keeps a
// draft per conversation, and offers member names after an at sign. Chats
// that answer messages and carry files add the reply bar, the file bar and
// the attach button.
import { useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent } from "react";
import { Icon } from "../widgets/Icon";
import { insertMention, mentionCandidates, mentionQuery } from "./mentions";
import { formatSize, MAX_BODY } from "./messages";

/** The file that goes with the next message, as the file bar shows it. */
export interface ComposerAttachment {
  name: string;
  size: number;
  /** A picture of it, for images. */
  previewUrl: string | null;
}

export function Composer({
  conversationId,
  names,
  draft,
  onDraft,
  onSend,
  onTyping,
  disabledNotice,
  disabled = false,
  placeholder = "Write a message",
  reply = null,
  onCancelReply,
  attachment = null,
  onAttach,
  onRemoveAttachment,
  error = null,
  oneAtATime = false,
  focusRequest = null,
}: {
  conversationId: string;
  names: readonly string[];
  draft: string;
  onDraft: (text: string) => void;
  /** Sends the text; resolves with what the composer holds afterwards. */
  onSend: (text: string) => Promise<string>;
  onTyping?: (hasText: boolean) => void;
  /** Why sending is not possible now, or null when it is. */
  disabledNotice?: string | null;
  /** Sending is not possible now, without a notice. */
  disabled?: boolean;
  placeholder?: string;
  /** The message being answered, by its sender's name. */
  reply?: { name: string } | null;
  onCancelReply?: () => void;
  attachment?: ComposerAttachment | null;
  /** Attaches a chosen or pasted file; without it the composer takes no files. */
  onAttach?: (file: File) => void;
  onRemoveAttachment?: () => void;
  /** The last sending problem. */
  error?: string | null;
  /** Send stays disabled until the message going out has gone (one at a time). */
  oneAtATime?: boolean;
  /** Each new value puts the keyboard focus in the text box (a conversation just started or joined). */
  focusRequest?: unknown;
}) {
  const [text, setText] = useState(draft);
  const [caret, setCaret] = useState(0);
  const [picked, setPicked] = useState(0);
  const [dismissedAt, setDismissedAt] = useState<number | null>(null);
  const [sending, setSending] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  const picker = useRef<HTMLInputElement>(null);
  // Where the caret goes once the text just set is on screen (after a mention is inserted).
  const caretAfter = useRef<number | null>(null);
  const off = !!disabledNotice || disabled;

  // Each conversation has its own draft.
  useEffect(() => {
    setText(draft);
    setDismissedAt(null);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the draft is taken when the conversation changes, not as it is typed
  }, [conversationId]);

  // One row that grows with its content; a caret asked for is set before
  // the next keystroke can land.
  useLayoutEffect(() => {
    const el = area.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, 200)}px`;
    if (caretAfter.current !== null) {
      el.setSelectionRange(caretAfter.current, caretAfter.current);
      caretAfter.current = null;
    }
  }, [text]);

  useEffect(() => {
    if (focusRequest !== null) area.current?.focus();
  }, [focusRequest]);

  const open = mentionQuery(text, caret);
  const candidates = open && dismissedAt !== open.at ? mentionCandidates(names, open.query) : [];
  const choice = candidates.length ? picked % candidates.length : 0;

  const change = (typed: string, at: number) => {
    // The limit counts characters as the core does (an emoji is one), not UTF-16 units.
    const value = [...typed].length > MAX_BODY ? [...typed].slice(0, MAX_BODY).join("") : typed;
    setText(value);
    setCaret(at);
    setPicked(0);
    onDraft(value);
    onTyping?.(value.trim() !== "");
  };

  const insert = (name: string) => {
    const done = insertMention(text, caret, name);
    if (!done) return;
    caretAfter.current = done.caret;
    change(done.text, done.caret);
  };

  const canSend = !off && !(oneAtATime && sending) && (text.trim() !== "" || attachment !== null);
  const send = async () => {
    if (!canSend) return;
    const sent = text;
    setText("");
    onTyping?.(false);
    setSending(true);
    // What was typed while the message went out stays, and may go out too; a
    // failed send's text comes back only into an empty box.
    const back = await onSend(sent).finally(() => setSending(false));
    if (back) setText((now) => (now === "" ? back : now));
  };

  const onPaste = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const file = onAttach ? [...e.clipboardData.files][0] : undefined;
    if (!file) return;
    e.preventDefault();
    onAttach!(file);
  };

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    // Keys that compose text (an input method choosing a word) are the input method's.
    if (e.nativeEvent.isComposing || e.keyCode === 229) return;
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
    if (e.key === "Escape" && reply && onCancelReply) {
      e.preventDefault();
      onCancelReply();
      return;
    }
    if (e.key === "Enter" && !e.shiftKey) {
      e.preventDefault();
      void send();
    }
  };

  return (
    <div className="composer">
      {disabledNotice && <p className="notice composer__notice">{disabledNotice}</p>}
      {error && (
        <p className="form-error composer__error" role="alert">
          {error}
        </p>
      )}
      {reply && (
        <div className="composer__bar" role="group" aria-label="Reply">
          <span className="composer__bar-text">
            Replying to <strong>{reply.name}</strong>
          </span>
          <button type="button" className="btn btn--icon btn--small composer__bar-close" aria-label="Cancel reply" title="Cancel reply" onClick={onCancelReply}>
            ×
          </button>
        </div>
      )}
      {attachment && (
        <div className="composer__bar composer__file" role="group" aria-label="File to send">
          {attachment.previewUrl ? (
            <img className="composer__thumb" src={attachment.previewUrl} alt="" />
          ) : (
            <span className="composer__file-icon">
              <Icon name="file" />
            </span>
          )}
          <span className="composer__bar-text">
            <strong>{attachment.name}</strong> <span className="muted">{formatSize(attachment.size)}</span>
          </span>
          <button
            type="button"
            className="btn btn--icon btn--small composer__bar-close"
            aria-label="Remove file"
            title="Remove file"
            onClick={onRemoveAttachment}>
            ×
          </button>
        </div>
      )}
      {candidates.length > 0 && (
        <ul className="mention-list" role="listbox" aria-label="Mention someone">
          {candidates.map((name, i) => (
            <li
              key={name}
              role="option"
              aria-selected={i === choice}
              className={i === choice ? "is-active" : undefined}
              onMouseDown={(e) => {
                e.preventDefault();
                insert(name);
              }}>
              @{name}
            </li>
          ))}
        </ul>
      )}
      <div className="composer__box">
        {onAttach && (
          <>
            <button
              type="button"
              className="btn btn--icon composer__attach"
              aria-label="Attach a file"
              title="Attach a file"
              disabled={off}
              onClick={() => picker.current?.click()}>
              +
            </button>
            <input
              ref={picker}
              type="file"
              hidden
              tabIndex={-1}
              aria-hidden="true"
              onChange={(e) => {
                const file = e.target.files?.[0];
                e.target.value = "";
                if (file) onAttach(file);
              }}
            />
          </>
        )}
        <textarea
          ref={area}
          rows={1}
          placeholder={placeholder}
          aria-label="Write a message"
          value={text}
          disabled={off}
          onChange={(e) => change(e.target.value, e.target.selectionStart)}
          onSelect={(e) => setCaret(e.currentTarget.selectionStart)}
          onKeyDown={onKey}
          onPaste={onPaste}
        />
        <button type="button" className="btn btn--primary composer__send" disabled={!canSend} onClick={() => void send()}>
          Send
        </button>
      </div>
    </div>
  );
}
