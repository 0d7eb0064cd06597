import { fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { People } from "../people/People";
import type { DirectoryEntry } from "../people/directory";
import { SessionProvider } from "../session/context";
import { KEY_NAV_EXPANDED, defaultProfile } from "../session/model";
import { SessionStore } from "../session/store";
import { MainShell } from "./MainShell";

function storeAs(role: string, userId = "me") {
  const store = new SessionStore(null);
  store.signInOffline({ session: { userId, email: "me@example.com" }, profile: { ...defaultProfile("me@example.com"), role } });
  return store;
}

const person = (id: string, displayName: string, role: string): DirectoryEntry => ({
  ...defaultProfile(`${id}@example.com`), id, displayName, role, isAdmin: false,
});

beforeEach(() => localStorage.clear());

describe("main shell", () => {
  it("shows LeadDesk only to leads", () => {
    const { unmount } = render(<SessionProvider store={storeAs("Reviewer")}><MainShell /></SessionProvider>);
    expect(screen.queryByRole("button", { name: "LeadDesk" })).toBeNull();
    unmount();
    render(<SessionProvider store={storeAs("Leadership")}><MainShell /></SessionProvider>);
    const nav = screen.getByRole("navigation", { name: "Main" });
    expect(within(nav).getAllByRole("button").map((b) => b.title).slice(0, 8)).toEqual([
      "Chats", "Rooms", "People", "LeadDesk", "Tracker", "Vault", "Capture", "Settings",
    ]);
  });

  it("keeps the expanded bar in local storage", () => {
    render(<SessionProvider store={storeAs("")}><MainShell /></SessionProvider>);
    fireEvent.click(screen.getByRole("button", { name: "Expand menu" }));
    expect(localStorage.getItem(KEY_NAV_EXPANDED)).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Collapse menu" }));
    expect(localStorage.getItem(KEY_NAV_EXPANDED)).toBe("false");
  });

  it("shows unread badges as 9+ above nine", () => {
    render(<SessionProvider store={storeAs("")}><MainShell marks={{ unread: { chats: 12, rooms: 3 }, recording: "0:42" }} /></SessionProvider>);
    expect(screen.getByLabelText("12 unread")).toHaveTextContent("9+");
    expect(screen.getByLabelText("3 unread")).toHaveTextContent("3");
    expect(screen.getByRole("img", { name: "Recording 0:42" })).toBeInTheDocument();
  });
});

describe("People cards", () => {
  const entries = [person("me", "Me Myself", "Leadership"), person("l2", "Lena Lead", "Leadership"), person("t1", "Tom Trainer", "AI trainer")];

  it.each([
    ["a lead sees it on other leads only", "Leadership", ["Start a chat with Lena Lead"]],
    ["a non-lead sees it nowhere", "AI trainer", []],
  ])("leadership chat button: %s", (_, role, buttons) => {
    render(
      <SessionProvider store={storeAs(role)}>
        <People filter="all" entries={entries.map((e) => (e.id === "me" ? { ...e, role } : e))} error={null} onOpenChat={() => {}} />
      </SessionProvider>,
    );
    expect(screen.queryAllByRole("button", { name: /^Start a chat with/ }).map((b) => b.getAttribute("aria-label"))).toEqual(buttons);
  });

  it("marks the own card and describes empty fields", () => {
    render(
      <SessionProvider store={storeAs("AI trainer")}>
        <People filter="AI trainer" entries={[person("me", "", "AI trainer"), person("t1", "Tom Trainer", "AI trainer")]} error={null} onOpenChat={() => {}} />
      </SessionProvider>,
    );
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("AI trainer");
    expect(screen.getByText("Unnamed user")).toBeInTheDocument();
    expect(screen.getByText("This is you")).toBeInTheDocument();
    expect(screen.getByText("No status yet")).toBeInTheDocument();
    expect(screen.getByText("You")).toBeInTheDocument();
  });
});
