import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Composer } from "./Composer";

describe("the composer", () => {
  it("keeps what is typed while a message goes out, and brings a failed one back only into an empty box", async () => {
    const sends: Array<(back: string) => void> = [];
    render(<Composer conversationId="c1" names={[]} draft="" onDraft={() => {}} onSend={() => new Promise<string>((resolve) => sends.push(resolve))} />);
    const box = screen.getByLabelText("Write a message") as HTMLTextAreaElement;
    const type = (text: string) => fireEvent.change(box, { target: { value: text, selectionStart: text.length } });

    type("First");
    fireEvent.keyDown(box, { key: "Enter" });
    type("Sec");
    await act(async () => sends[0]!(""));
    expect(box.value).toBe("Sec");

    fireEvent.keyDown(box, { key: "Enter" });
    type("Third");
    await act(async () => sends[1]!("Sec"));
    expect(box.value).toBe("Third");

    type("");
    fireEvent.change(box, { target: { value: "Fourth" } });
    fireEvent.keyDown(box, { key: "Enter" });
    await act(async () => sends[2]!("Fourth"));
    expect(box.value).toBe("Fourth");
  });
});
