import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { People } from "../people/People";
import type { DirectoryEntry } from "../people/directory";
import { SessionProvider } from "../session/context";
import { KEY_NAV_EXPANDED, defaultProfile, roleKey } from "../session/model";
import { SessionStore } from "../session/store";
import { runGuarded, setCloseGuard } from "../desktop";
import { VaultStore } from "../vault/store";
import { MainShell, TOAST_MS } from "./MainShell";
import { Menu } from "./Menu";
import { OfflineShell } from "./OfflineShell";

function storeAs(role: string, userId = "me") {
  const store = new SessionStore(null);
  store.signInOffline({ session: { userId, email: "me@example.com" }, profile: { ...defaultProfile("me@example.com"), role } });
  return store;
}

const person = (id: string, displayName: string, role: string): DirectoryEntry => ({
  ...defaultProfile(`${id}@example.com`),
  id,
  displayName,
  role,
  isAdmin: false,
});

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe("main shell", () => {
  it("shows LeadDesk only to leads", () => {
    const { unmount } = render(
      <SessionProvider store={storeAs("Reviewer")}>
        <MainShell />
      </SessionProvider>,
    );
    expect(screen.queryByRole("button", { name: "LeadDesk" })).toBeNull();
    unmount();
    render(
      <SessionProvider store={storeAs("Leadership")}>
        <MainShell />
      </SessionProvider>,
    );
    const nav = screen.getByRole("navigation", { name: "Main" });
    expect(
      within(nav)
        .getAllByRole("button")
        .map((b) => b.getAttribute("aria-label"))
        .slice(0, 8),
    ).toEqual(["Chats", "Rooms", "People", "LeadDesk", "Tracker", "Vault", "Capture", "Settings"]);
  });

  it("keeps the expanded bar in local storage", () => {
    render(
      <SessionProvider store={storeAs("")}>
        <MainShell />
      </SessionProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Expand menu" }));
    expect(localStorage.getItem(KEY_NAV_EXPANDED)).toBe("true");
    fireEvent.click(screen.getByRole("button", { name: "Collapse menu" }));
    expect(localStorage.getItem(KEY_NAV_EXPANDED)).toBe("false");
  });

  it("shows unread badges as 9+ above nine", () => {
    render(
      <SessionProvider store={storeAs("")}>
        <MainShell marks={{ unread: { chats: 12, rooms: 3 }, recording: "0:42" }} />
      </SessionProvider>,
    );
    expect(screen.getByLabelText("12 unread")).toHaveTextContent("9+");
    expect(screen.getByLabelText("3 unread")).toHaveTextContent("3");
    expect(screen.getByRole("img", { name: "Recording 0:42" })).toBeInTheDocument();
  });

  it("the chat-kind switch shows the current kind and changes it both ways", () => {
    render(
      <SessionProvider store={storeAs("")}>
        <MainShell />
      </SessionProvider>,
    );
    const kinds = () => screen.getByRole("tablist", { name: "Kind of chat" });
    const selected = () =>
      within(kinds())
        .getAllByRole("tab")
        .filter((t) => t.getAttribute("aria-selected") === "true")
        .map((t) => t.textContent);
    expect(selected()).toEqual(["Online chats"]);
    fireEvent.click(within(kinds()).getByRole("tab", { name: "Local chats" }));
    expect(selected()).toEqual(["Local chats"]);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Local chat");
    // Chats from the bar keeps the kind chosen last.
    fireEvent.click(screen.getByRole("button", { name: "People" }));
    fireEvent.click(screen.getByRole("button", { name: "Chats" }));
    expect(selected()).toEqual(["Local chats"]);
    fireEvent.click(within(kinds()).getByRole("tab", { name: "Online chats" }));
    expect(selected()).toEqual(["Online chats"]);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Chats");
    expect(screen.getByRole("button", { name: "Chats" })).toHaveAttribute("aria-current", "page");
  });

  it("the role notice ends ten seconds after it appeared, however often the shell renders", () => {
    vi.useFakeTimers();
    localStorage.setItem(roleKey("me"), "Reviewer");
    const store = new SessionStore(null);
    const account = { session: { userId: "me", email: "me@example.com" }, profile: { ...defaultProfile("me@example.com"), role: "Reviewer" } };
    store.signInOffline(account);
    render(
      <SessionProvider store={store}>
        <MainShell />
      </SessionProvider>,
    );
    // A role change arrives as a live profile update would apply it.
    act(() => (store as unknown as { applyProfile: (s: unknown, p: unknown) => void }).applyProfile(account.session, { ...account.profile, role: "Engineer" }));
    expect(screen.getByText("Your role changed")).toBeInTheDocument();
    for (let i = 0; i < 5; i++) {
      act(() => vi.advanceTimersByTime(TOAST_MS / 5 - 1));
      fireEvent.click(screen.getByRole("button", { name: i % 2 ? "Collapse menu" : "Expand menu" }));
    }
    act(() => vi.advanceTimersByTime(5));
    expect(screen.queryByText("Your role changed")).toBeNull();
  });

  it("Settings › Safety shows that nobody is blocked", () => {
    render(
      <SessionProvider store={storeAs("")}>
        <MainShell />
      </SessionProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    fireEvent.click(screen.getByRole("button", { name: /^Safety/ }));
    expect(screen.getByRole("heading", { name: "Blocked people" })).toBeInTheDocument();
    expect(screen.getByText("You have not blocked anyone.")).toBeInTheDocument();
  });
});

describe("the unsaved-changes question", () => {
  const vault = { tables: [{ id: "t", name: "Books", category: "", columns: [], rows: [] }] };
  async function dirtyVault() {
    const store = new VaultStore("me", {
      files: { create: async () => null, pick: async () => null, read: async () => vault, write: async () => {}, saveCopy: async () => null },
      readStored: () => null,
      writeStored: () => {},
      setCloseGuard,
      newId: () => "id",
    });
    await store.open("/home/me/Notes.vault");
    store.edit((d) => ({ tables: d.tables.map((t) => ({ ...t, name: "Changed" })) }));
    return store;
  }
  afterEach(() => setCloseGuard(null));

  it("is the program's: asked whatever shows, and the action runs once answered", async () => {
    const store = await dirtyVault();
    render(
      <SessionProvider store={storeAs("")}>
        <MainShell vault={store} />
      </SessionProvider>,
    );
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Chats");
    // An action held back elsewhere (a notification, the tray's Quit) asks here too.
    const action = vi.fn();
    act(() => runGuarded(action));
    expect(screen.getByRole("alertdialog", { name: "Save changes to your Vault?" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Discard" }));
    await vi.waitFor(() => expect(action).toHaveBeenCalledTimes(1));
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });

  it("a shell taking over while the Vault showed starts on the Vault", async () => {
    const store = await dirtyVault();
    const session = storeAs("");
    const { unmount } = render(
      <SessionProvider store={session}>
        <OfflineShell vault={store} />
      </SessionProvider>,
    );
    // Going to the Vault asks nothing; leaving it does.
    fireEvent.click(screen.getByRole("button", { name: "Vault" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Capture" }));
    expect(screen.getByRole("alertdialog", { name: "Save changes to your Vault?" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    unmount();
    render(
      <SessionProvider store={session}>
        <MainShell vault={store} />
      </SessionProvider>,
    );
    expect(screen.getByRole("button", { name: "Vault" })).toHaveAttribute("aria-current", "page");
  });
});

describe("menus", () => {
  function renderMenu(closeOn = "a") {
    const chosen: string[] = [];
    const view = render(
      <div>
        <button type="button">Elsewhere</button>
        <Menu
          label="Profile menu"
          icon="⋯"
          closeOn={closeOn}
          items={[{ label: "Contacts", onSelect: () => chosen.push("Contacts") }, "separator", { label: "Back", onSelect: () => chosen.push("Back") }]}
        />
      </div>,
    );
    const open = () => fireEvent.click(screen.getByRole("button", { name: "Profile menu" }));
    return { view, chosen, open };
  }

  it("closes on Escape with focus back on its button, on a click outside, and on a change of section", () => {
    const { view, open } = renderMenu();
    open();
    expect(screen.getByRole("menuitem", { name: "Contacts" })).toHaveFocus();
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(screen.getByRole("button", { name: "Profile menu" })).toHaveFocus();

    open();
    fireEvent.pointerDown(screen.getByRole("button", { name: "Elsewhere" }));
    expect(screen.queryByRole("menu")).toBeNull();

    open();
    view.rerender(
      <div>
        <button type="button">Elsewhere</button>
        <Menu label="Profile menu" icon="⋯" closeOn="b" items={[{ label: "Contacts", onSelect: () => {} }]} />
      </div>,
    );
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("runs a chosen item and closes; arrow keys move between items", () => {
    const { chosen, open } = renderMenu();
    open();
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(screen.getByRole("menuitem", { name: "Back" })).toHaveFocus();
    fireEvent.click(screen.getByRole("menuitem", { name: "Back" }));
    expect(chosen).toEqual(["Back"]);
    expect(screen.queryByRole("menu")).toBeNull();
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
