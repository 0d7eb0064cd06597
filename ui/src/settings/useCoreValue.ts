import { useEffect, useState } from "react";
import { isDesktop } from "../desktop";

/** An Error's message, or `sentence` when it has none. */
export const messageOf = (err: unknown, sentence: string) => (err instanceof Error && err.message ? err.message : sentence);

/**
 * A value the section reads from the core once when it opens, with the error
 * to show; `sentence` stands in for a failure without a message. Outside the
 * program nothing is read.
 */
export function useCoreValue<T>(load: () => Promise<T | null>, sentence: string) {
  const [value, setValue] = useState<T | null>(null);
  const [error, setError] = useState("");
  useEffect(() => {
    if (!isDesktop()) return;
    let alive = true;
    load().then(
      (loaded) => alive && setValue(loaded),
      (err: unknown) => alive && setError(messageOf(err, sentence)),
    );
    return () => {
      alive = false;
    };
  }, [load, sentence]);
  return { value, setValue, error, setError };
}
