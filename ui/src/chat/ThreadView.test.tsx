import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { openLink } from "../desktop";
import { fakeTopics } from "../live/fakeTopics";
import type { ListEntry } from "./chatApi";
import { ChatProvider } from "./context";
import type { TeamLive } from "./live";
import type { ChatMessage } from "./messages";
import { ChatStore, type ChatBackend } from "./store";
import type { ConversationSummary } from "./conversations";
import { ThreadView } from "./ThreadView";

vi.mock("../desktop", async (original) => ({ ...(await original<typeof import("../desktop")>()), openLink: vi.fn(() => true) }));

const me = { userId: "u1", email: "ann@team.org", displayName: "Ann" };

function message(id: string, over: Partial<ChatMessage> = {}): ChatMessage {
  return {
    id,
    conversationId: "c1",
    senderId: "u2",
    senderName: "Bo",
    senderAvatarUrl: null,
    body: id,
    createdAt: "2026-12-15T10:00:00Z",
    deleted: false,
    attachmentUrl: null,
    attachmentName: null,
    attachmentMime: null,
    attachmentSize: null,
    ...over,
  };
}

/** The thread of one open conversation of `kind`, over a store whose backend answers with `messages`. */
async function thread(kind: ConversationSummary["kind"], messages: ChatMessage[], memberCount = 3) {
  const entry: ListEntry = {
    summary: { id: "c1", kind, title: "Labels", detail: "", avatarUrl: null, otherUserId: null, memberCount, preview: "", lastAt: null },
    unread: 0,
    newestAt: null,
  };
  const nothing = async () => undefined as never;
  const api: ChatBackend = {
    conversations: async () => [entry],
    thread: async () => ({ messages, complete: true }),
    threadSince: async () => [],
    mentionNames: async () => [],
    sendState: async () => "open",
    send: nothing,
    build: nothing,
    startDirect: nothing,
    startGroup: nothing,
    startLeader: nothing,
    report: nothing,
    deleteOwn: nothing,
    hide: nothing,
    clear: nothing,
  };
  const store = new ChatStore(api, me, fakeTopics().topics);
  store.setBlocked([]);
  store.start();
  store.open("c1");
  render(
    <ChatProvider store={store} live={null as unknown as TeamLive}>
      <ThreadView me="u1" ownName="Ann" />
    </ChatProvider>,
  );
  await act(() => new Promise((r) => setTimeout(r, 0)));
  return store;
}

describe("the thread", () => {
  it("offers nothing on a removed message, and Report and Block on others' in a group", async () => {
    await thread("group", [message("gone", { deleted: true, body: "" }), message("kept")]);
    const rows = screen.getAllByRole("log")[0]!.querySelectorAll("[data-message-id]");
    expect(within(rows[0] as HTMLElement).queryByRole("button", { name: "Message actions" })).toBeNull();
    fireEvent.click(within(rows[1] as HTMLElement).getByRole("button", { name: "Message actions" }));
    expect(screen.getAllByRole("menuitem").map((i) => i.textContent)).toEqual(["Report", "Block"]);
  });

  it("heads a room's chat “Chat” with its members, without a picture", async () => {
    await thread("room", [message("hi")], 2);
    expect(screen.getByRole("heading", { name: "Chat" })).toBeInTheDocument();
    expect(screen.getByText("2 members")).toBeInTheDocument();
    expect(document.querySelector(".thread__header img, .thread__header .avatar")).toBeNull();
  });

  it("opens a web address of a message through the link opener", async () => {
    await thread("direct", [message("link", { body: "See https://example.org/spec, then reply" })]);
    const link = screen.getByRole("link", { name: "https://example.org/spec" });
    fireEvent.click(link);
    expect(openLink).toHaveBeenCalledWith("https://example.org/spec");
  });

  it("is one Tab stop, the newest message, with the arrow keys between messages and into their actions", async () => {
    await thread("group", [message("first"), message("second"), message("third", { senderId: "u1", senderName: "Ann" })]);
    const rows = [...screen.getByRole("log").querySelectorAll<HTMLElement>("[data-message-id]")];
    expect(rows.map((r) => r.tabIndex)).toEqual([-1, -1, 0]);
    expect([...screen.getByRole("log").querySelectorAll("button")].every((b) => b.tabIndex === -1)).toBe(true);
    rows[2]!.focus();
    fireEvent.keyDown(rows[2]!, { key: "ArrowUp" });
    expect(document.activeElement).toBe(rows[1]);
    fireEvent.keyDown(rows[1]!, { key: "ArrowRight" });
    expect(document.activeElement).toBe(within(rows[1]!).getByRole("button", { name: "Message actions" }));
    fireEvent.keyDown(document.activeElement!, { key: "ArrowLeft" });
    fireEvent.keyDown(rows[1]!, { key: "Enter" });
    expect(screen.getAllByRole("menuitem").map((i) => i.textContent)).toEqual(["Report", "Block"]);
  });
});
