import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { Composer } from "./Composer";
import { MAX_BODY } from "./messages";

function composer(props: Partial<Parameters<typeof Composer>[0]> = {}) {
  const onSend = props.onSend ?? vi.fn(async () => "");
  const view = render(<Composer conversationId="c1" names={["Ann Lee", "Bo Hale"]} draft="" onDraft={() => {}} onSend={onSend} {...props} />);
  const box = screen.getByLabelText("Write a message") as HTMLTextAreaElement;
  const set = (text: string, caret = text.length) => fireEvent.change(box, { target: { value: text, selectionStart: caret } });
  /** A key typed where the caret is, as the browser puts it there. */
  const typeAtCaret = (key: string) => {
    const at = box.selectionStart;
    set(box.value.slice(0, at) + key + box.value.slice(box.selectionEnd), at + key.length);
  };
  return { ...view, box, set, typeAtCaret, onSend };
}

const frame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => resolve())));

describe("the composer", () => {
  it("keeps what is typed while a message goes out, and brings a failed one back only into an empty box", async () => {
    const sends: Array<(back: string) => void> = [];
    const { box, set } = composer({ onSend: () => new Promise<string>((resolve) => sends.push(resolve)) });

    set("First");
    fireEvent.keyDown(box, { key: "Enter" });
    set("Sec");
    await act(async () => sends[0]!(""));
    expect(box.value).toBe("Sec");

    fireEvent.keyDown(box, { key: "Enter" });
    set("Third");
    await act(async () => sends[1]!("Sec"));
    expect(box.value).toBe("Third");

    set("");
    fireEvent.change(box, { target: { value: "Fourth" } });
    fireEvent.keyDown(box, { key: "Enter" });
    await act(async () => sends[2]!("Fourth"));
    expect(box.value).toBe("Fourth");
  });

  it("leaves Enter to an input method while it composes", () => {
    const { box, set, onSend } = composer();
    set("にほん");
    fireEvent.keyDown(box, { key: "Enter", isComposing: true });
    fireEvent.keyDown(box, { key: "Enter", keyCode: 229 });
    expect(onSend).not.toHaveBeenCalled();
    fireEvent.keyDown(box, { key: "Enter" });
    expect(onSend).toHaveBeenCalledWith("にほん");
  });

  it("keeps fast typing after a mention chosen with Tab in the order it was typed", async () => {
    const { box, set, typeAtCaret } = composer();
    set("Hi @An");
    fireEvent.keyDown(box, { key: "Tab" });
    expect(box.value).toBe("Hi @Ann Lee ");
    for (const key of "can you") {
      typeAtCaret(key);
      await frame();
    }
    expect(box.value).toBe("Hi @Ann Lee can you");
  });

  it("counts its limit in characters, so 4,000 emoji fit and the next does not", () => {
    const { box, set } = composer();
    set("🙂".repeat(MAX_BODY + 1));
    expect([...box.value]).toHaveLength(MAX_BODY);
    expect(box.value.length).toBe(2 * MAX_BODY);
  });

  it("sends one message at a time when asked, and takes the focus when asked", async () => {
    let finish!: (back: string) => void;
    const onSend = vi.fn(() => new Promise<string>((resolve) => (finish = resolve)));
    const { box, set, rerender } = composer({ onSend, oneAtATime: true });
    const send = screen.getByRole("button", { name: "Send" });
    set("one");
    fireEvent.click(send);
    set("two");
    expect(send).toBeDisabled();
    fireEvent.keyDown(box, { key: "Enter" });
    expect(onSend).toHaveBeenCalledTimes(1);
    await act(async () => finish(""));
    expect(send).toBeEnabled();

    expect(document.activeElement).not.toBe(box);
    rerender(<Composer conversationId="c1" names={[]} draft="" onDraft={() => {}} onSend={onSend} focusRequest={1} />);
    expect(document.activeElement).toBe(box);
  });
});
