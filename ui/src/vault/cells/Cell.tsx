// The view and the editor of one cell, by its column's kind. An editor hands
// back the new value (null for empty); views show it read-only with a copy
// button.
import { useEffect, useState } from "react";
import { openLink } from "../../desktop";
import { hasLineBreak, lineRows, listInput, listRows, notesIsLong, notesRows, numberInput, textInput } from "../cellInput";
import { copyable, copyText, formatDate, formatNumber, HIDDEN_PASSWORD, looksLikeEmail, shownAddress, webAddress } from "../cellText";
import { countText, isEmptyCell, itemsOf, plainText, showsPreviews, textsOf, type VaultColumn } from "../model";
import { Modal } from "../Modal";
import { VaultIcon } from "../VaultIcon";
import { copyButton } from "./CopyButton";
import { useCellEnv } from "./env";
import { FileChips } from "./FileChips";
import { LinkEditor, LinksEditor, LinkView } from "./LinkCells";
import { SubtableDialog } from "./SubtableDialog";

export interface CellProps {
  column: VaultColumn;
  value: unknown;
  onChange: (value: unknown) => void;
}

export function Cell({ editing, ...props }: CellProps & { editing: boolean }) {
  return editing ? <CellEditor {...props} /> : <CellView column={props.column} value={props.value} onChange={props.onChange} />;
}

const nameOf = (column: VaultColumn) => column.name || "Cell";

/** A wide dialog with a whole text, to read or to edit. */
export function TextDialog({
  title,
  text,
  editing,
  label,
  onChange,
  onClose,
}: {
  title: string;
  text: string;
  editing: boolean;
  label: string;
  onChange?: (text: string) => void;
  onClose: () => void;
}) {
  return (
    <Modal
      title={title}
      wide
      onClose={onClose}
      footer={
        <button type="button" className="btn btn--primary" onClick={onClose}>
          Done
        </button>
      }>
      {editing ? (
        <textarea className="input vault-textarea vault-textarea--big" aria-label={label} value={text} onChange={(e) => onChange?.(e.target.value)} />
      ) : (
        <p className="vault-fulltext">{text}</p>
      )}
    </Modal>
  );
}

function NumberField({ column, value, onChange }: CellProps) {
  const [text, setText] = useState(() => (typeof value === "number" ? String(value) : ""));
  // The field follows changes made elsewhere, and keeps a half-typed number.
  useEffect(() => {
    setText((t) => (numberInput(t) === (typeof value === "number" ? value : null) ? t : typeof value === "number" ? String(value) : ""));
  }, [value]);
  return (
    <input
      className="cell-input cell-input--number"
      type="number"
      inputMode="decimal"
      aria-label={nameOf(column)}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        onChange(numberInput(e.target.value));
      }}
    />
  );
}

function ListField({ column, value, onChange }: CellProps) {
  const items = textsOf(value);
  const [text, setText] = useState(() => items.join("\n"));
  useEffect(() => {
    setText((t) => (JSON.stringify(listInput(t) ?? []) === JSON.stringify(textsOf(value)) ? t : textsOf(value).join("\n")));
  }, [value]);
  return (
    <textarea
      className="cell-input vault-textarea"
      aria-label={nameOf(column)}
      placeholder="One item per line"
      rows={listRows(items.length)}
      value={text}
      onChange={(e) => {
        setText(e.target.value);
        onChange(listInput(e.target.value));
      }}
    />
  );
}

function NotesField({ column, value, onChange }: CellProps) {
  const [big, setBig] = useState(false);
  const text = plainText(value);
  return (
    <div className="cell-notes">
      <textarea
        className="cell-input vault-textarea"
        aria-label={nameOf(column)}
        placeholder="Notes"
        rows={notesRows(text)}
        value={text}
        onChange={(e) => onChange(textInput(e.target.value))}
      />
      <button type="button" className="file-chip__icon" aria-label="Edit in a bigger box" title="Edit in a bigger box" onClick={() => setBig(true)}>
        <VaultIcon name="edit" size={14} />
      </button>
      {big && (
        <TextDialog
          title={column.name || "Notes"}
          text={text}
          editing
          label={nameOf(column)}
          onChange={(t) => onChange(textInput(t))}
          onClose={() => setBig(false)}
        />
      )}
    </div>
  );
}

/**
 * A field for a text that keeps its line breaks. Text takes new lines
 * (Enter); the one-line kinds (e-mail, web address, password) take none, but
 * a value that already has some (a list turned into one of these kinds) is
 * shown in a box of its lines, so that editing it changes only what the user
 * changes. A field that once held line breaks stays a box: turning it into a
 * one-line field would take the focus away.
 */
function TextField({
  column,
  value,
  onChange,
  lines,
  type = "text",
  hidden = false,
  placeholder,
  inputMode,
}: CellProps & {
  lines: boolean;
  type?: "text" | "email" | "password";
  hidden?: boolean;
  placeholder?: string;
  inputMode?: "url";
}) {
  const text = plainText(value);
  const [box, setBox] = useState(lines || hasLineBreak(text));
  if (!box && hasLineBreak(text)) setBox(true);
  const common = { "aria-label": nameOf(column), placeholder, inputMode, value: text };
  if (!box) {
    return (
      <input
        {...common}
        className="cell-input"
        type={hidden ? "password" : type === "password" ? "text" : type}
        autoComplete={type === "password" ? "off" : undefined}
        onChange={(e) => onChange(textInput(e.target.value))}
      />
    );
  }
  return (
    <textarea
      {...common}
      className={`cell-input cell-input--lines${hidden ? " is-secret" : ""}`}
      rows={lineRows(text)}
      spellCheck={type === "text" ? undefined : false}
      autoComplete={type === "password" ? "off" : undefined}
      onKeyDown={(e) => {
        if (!lines && e.key === "Enter") e.preventDefault();
      }}
      onChange={(e) => onChange(textInput(e.target.value))}
    />
  );
}

function PasswordToggle({ shown, onToggle }: { shown: boolean; onToggle: () => void }) {
  return (
    <button type="button" className="vault-reveal" aria-label={shown ? "Hide password" : "Show password"} aria-pressed={shown} onClick={onToggle}>
      {shown ? "Hide" : "Show"}
    </button>
  );
}

function PasswordField(props: CellProps) {
  const [shown, setShown] = useState(false);
  return (
    <span className="cell-password">
      <TextField {...props} lines={false} type="password" hidden={!shown} />
      <PasswordToggle shown={shown} onToggle={() => setShown((v) => !v)} />
    </span>
  );
}

function UrlField(props: CellProps) {
  const text = plainText(props.value);
  const address = webAddress(text);
  return (
    <span className="cell-url">
      <TextField {...props} lines={false} placeholder="https://" inputMode="url" />
      {address && (
        <button type="button" className="file-chip__icon" aria-label="Open in your browser" title="Open in your browser" onClick={() => openLink(address)}>
          <VaultIcon name="open" size={14} />
        </button>
      )}
    </span>
  );
}

function ItemsButton({ column, value, onChange, editing }: CellProps & { editing: boolean }) {
  const [open, setOpen] = useState(false);
  const count = itemsOf(value).length;
  if (!editing && count === 0) return null;
  return (
    <>
      <button type="button" className="btn btn--small cell-items" onClick={() => setOpen(true)}>
        {count === 0 ? "Add items" : countText(count, "item", "items")}
      </button>
      {open && <SubtableDialog column={column} value={value} editing={editing} onChange={onChange} onClose={() => setOpen(false)} />}
    </>
  );
}

export function CellEditor(props: CellProps) {
  const { column, value, onChange } = props;
  const label = nameOf(column);
  switch (column.kind) {
    case "notes":
      return <NotesField {...props} />;
    case "number":
      return <NumberField {...props} />;
    case "date":
      return (
        <input
          className="cell-input"
          type="date"
          aria-label={label}
          value={typeof value === "string" ? value : ""}
          onChange={(e) => onChange(textInput(e.target.value))}
        />
      );
    case "checkbox":
      return <input className="cell-check" type="checkbox" aria-label={label} checked={value === true} onChange={(e) => onChange(e.target.checked)} />;
    case "list":
      return <ListField {...props} />;
    case "password":
      return <PasswordField {...props} />;
    case "url":
      return <UrlField {...props} />;
    case "link":
      return <LinkEditor column={column} value={value} onChange={onChange} />;
    case "links":
      return <LinksEditor column={column} value={value} onChange={onChange} />;
    case "files":
      return <FileChips value={value} previews={showsPreviews(column)} editing onChange={onChange} />;
    case "subtable":
      return <ItemsButton {...props} editing />;
    case "email":
      return <TextField {...props} lines={false} type="email" />;
    default:
      return <TextField {...props} lines />;
  }
}

function NotesView({ column, text }: { column: VaultColumn; text: string }) {
  const [open, setOpen] = useState(false);
  const long = notesIsLong(text);
  return (
    <span className="cell-notes-view">
      <span className={long ? "cell-clamp" : "cell-pre"}>{text}</span>
      {long && (
        <button type="button" className="link-button cell-more" onClick={() => setOpen(true)}>
          Show all
        </button>
      )}
      {open && <TextDialog title={column.name || "Notes"} text={text} editing={false} label={nameOf(column)} onClose={() => setOpen(false)} />}
    </span>
  );
}

function PasswordView({ value }: { value: unknown }) {
  const [shown, setShown] = useState(false);
  const text = plainText(value);
  return (
    <span className="cell-password">
      <span className={shown ? "cell-secret" : "cell-secret is-hidden"}>{shown ? text : HIDDEN_PASSWORD}</span>
      <PasswordToggle shown={shown} onToggle={() => setShown((v) => !v)} />
      {copyButton("Copy password", () => text)}
    </span>
  );
}

// Plain functions rather than components: the grid draws many cells at once.
function viewContent({ column, value, onChange }: CellProps) {
  const text = plainText(value);
  switch (column.kind) {
    case "number":
      return <span className="cell-number">{formatNumber(value)}</span>;
    case "date":
      return <span>{formatDate(text)}</span>;
    case "notes":
      return <NotesView column={column} text={text} />;
    case "list":
      return (
        <span className="cell-lines">
          {textsOf(value).map((item, i) => (
            <span key={i}>{item}</span>
          ))}
        </span>
      );
    case "password":
      return <PasswordView value={value} />;
    case "url": {
      const address = webAddress(text);
      return address ? (
        <button type="button" className="cell-link" title={`Open ${address} in your browser`} onClick={() => openLink(address)}>
          {shownAddress(text)}
        </button>
      ) : (
        <span>{text}</span>
      );
    }
    case "email": {
      const address = text.trim();
      return looksLikeEmail(address) ? (
        <button type="button" className="cell-link" title={`Write to ${address}`} onClick={() => openLink(`mailto:${address}`)}>
          {address}
        </button>
      ) : (
        <span>{text}</span>
      );
    }
    case "link":
    case "links":
      return <LinkView column={column} value={value} />;
    case "files":
      return <FileChips value={value} previews={showsPreviews(column)} editing={false} />;
    case "subtable":
      return <ItemsButton column={column} value={value} onChange={onChange} editing={false} />;
    default:
      return <span className="cell-text">{text}</span>;
  }
}

export function CellView({ column, value, onChange }: CellProps) {
  const env = useCellEnv();
  if (column.kind === "checkbox") {
    return (
      <span className="cell-view">
        {value === true ? (
          <span className="cell-tick" role="img" aria-label="Yes">
            <VaultIcon name="check" size={16} />
          </span>
        ) : (
          <span className="muted">—</span>
        )}
        {copyable(column, value) && copyButton(`Copy ${column.name || "value"}`, () => copyText(column, value, env.labels))}
      </span>
    );
  }
  if (isEmptyCell(column.kind, value)) return null;
  return (
    <span className="cell-view">
      {viewContent({ column, value, onChange })}
      {copyable(column, value) && copyButton(`Copy ${column.name || "value"}`, () => copyText(column, value, env.labels))}
    </span>
  );
}
