import { typingLine } from "./signals";

/** "Ann is typing…" under a thread, with the moving dots; empty while nobody types. */
export function TypingLine({ typists }: { typists: Parameters<typeof typingLine>[0] }) {
  return (
    <p className="thread__typing" aria-live="polite">
      {typists.length > 0 && (
        <>
          {typingLine(typists)}…
          <span className="typing-dots" aria-hidden="true">
            <i />
            <i />
            <i />
          </span>
        </>
      )}
    </p>
  );
}
