import { useEffect, useRef, useState } from "react";
import { backend } from "../backend";
import { notifyDesktop } from "../desktop";
import { People, PeopleRail, useDirectory } from "../people/People";
import { ProfileRail, ProfileScreen, type ProfileSection } from "../people/Profile";
import { useChatSummary } from "../people/useChatSummary";
import type { RoleFilter } from "../people/directory";
import { SettingsRail, SettingsScreen } from "../settings/Settings";
import { FIRST_SETTINGS_SECTION, type SettingsSectionId } from "../settings/sections";
import { useSession, useSessionStore } from "../session/context";
import { KEY_NAV_EXPANDED, LEAD_ROLE, readStored, roleChangeNotice, writeStored } from "../session/model";
import { Avatar } from "./Avatar";
import { ChatProvider, useChatStoreFor, useStartPermissions } from "../chat/ChatScreen";
import { ChatsRail, ChatsScreen, type ChatKind } from "./Chats";
import { CaptureRail, CaptureScreen, type CaptureTab } from "../recorder/CaptureScreen";
import { useLiveMarker } from "../recorder/context";
import { Icon } from "./Icon";
import { NavItem } from "./NavItem";
import { Placeholder } from "./Placeholder";
import { SideMenu } from "./SideMenu";

type Screen = "chats" | "rooms" | "people" | "leaddesk" | "timer" | "vault" | "capture" | "settings" | "profile" | "local";

const NAV: Array<{ id: Screen; label: string; leadOnly?: boolean }> = [
  { id: "chats", label: "Chats" },
  { id: "rooms", label: "Rooms" },
  { id: "people", label: "People" },
  { id: "leaddesk", label: "LeadDesk", leadOnly: true },
  { id: "timer", label: "Tracker" },
  { id: "vault", label: "Vault" },
  { id: "capture", label: "Capture" },
  { id: "settings", label: "Settings" },
];

/** The role notice: it ends 10 seconds after it appeared, however often the shell re-renders. */
export const TOAST_MS = 10_000;

function Toast({ title, body, onDone }: { title: string; body: string; onDone: () => void }) {
  const done = useRef(onDone);
  done.current = onDone;
  useEffect(() => {
    const t = setTimeout(() => done.current(), TOAST_MS);
    return () => clearTimeout(t);
  }, []);
  return (
    <div className="toast" role="status">
      <strong>{title}</strong>
      <p>{body}</p>
      <button type="button" className="btn btn--ghost btn--small" onClick={onDone}>Dismiss</button>
    </div>
  );
}

export function useIsAdmin(userId: string | undefined): boolean {
  const [admin, setAdmin] = useState(false);
  useEffect(() => {
    setAdmin(false);
    const c = backend();
    if (!userId || !c) return;
    let alive = true;
    void c.rpc("is_admin").then((r) => alive && setAdmin(!r.error && r.data === true), () => undefined);
    return () => {
      alive = false;
    };
  }, [userId]);
  return admin;
}

/** Unread counts on the bar and the recording marker; the chat and recorder screens feed them. */
export interface NavMarks {
  unread: Partial<Record<"chats" | "rooms" | "leaddesk", number>>;
  recording: string | null;
}

const NO_MARKS: NavMarks = { unread: {}, recording: null };

export function MainShell({ marks = NO_MARKS }: { marks?: NavMarks } = {}) {
  const store = useSessionStore();
  const { session, profile, roleChange } = useSession();
  const [screen, setScreen] = useState<Screen>("chats");
  const [list, setList] = useState<"chats" | "rooms">("chats");
  const [expanded, setExpanded] = useState(() => readStored(KEY_NAV_EXPANDED) === "true");
  const [peopleFilter, setPeopleFilter] = useState<RoleFilter>("all");
  const [profileSection, setProfileSection] = useState<ProfileSection>("edit");
  const [settingsSection, setSettingsSection] = useState<SettingsSectionId>(FIRST_SETTINGS_SECTION);
  const [toast, setToast] = useState<{ title: string; body: string; key: number } | null>(null);
  const [chatKind, setChatKind] = useState<ChatKind>("online");
  const [captureTab, setCaptureTab] = useState<CaptureTab>("record");
  const recording = useLiveMarker();
  const isAdmin = useIsAdmin(session?.userId);
  const deskAccess = profile?.role === LEAD_ROLE || isAdmin;
  // Grows each time People opens, to load the directory again.
  const [peopleVisits, setPeopleVisits] = useState(0);
  const directory = useDirectory(peopleVisits);
  // Grows when the own conversations may have changed, to reload them.
  const [chatsVersion, setChatsVersion] = useState(0);
  const chats = useChatSummary(session?.userId, chatsVersion);
  const chatStore = useChatStoreFor(
    session && profile ? { userId: session.userId, email: session.email, displayName: profile.displayName } : null,
  );
  const permissions = useStartPermissions(session?.userId ?? null, deskAccess, chatsVersion);

  useEffect(() => {
    if (screen === "leaddesk" && !deskAccess) setScreen("chats");
  }, [screen, deskAccess]);

  useEffect(() => {
    if (!roleChange) return;
    const notice = roleChangeNotice(roleChange);
    setToast({ ...notice, key: Date.now() });
    // Clicking it opens the lead desk's schedule, which only leads and admins have.
    void notifyDesktop(notice.title, notice.body, "desk:schedule");
    store.dismissRoleChange();
  }, [roleChange, store]);

  if (!session || !profile) return null;

  const choose = (id: Screen) => {
    if (id === "chats" || id === "rooms") {
      setList(id);
      setChatsVersion((v) => v + 1);
      setScreen(id === "chats" && chatKind === "local" ? "local" : id);
      return;
    }
    if (id === screen) {
      if (id === "people") setPeopleFilter("all");
      if (id === "settings") setSettingsSection(FIRST_SETTINGS_SECTION);
      if (id === "capture") setCaptureTab("record");
    }
    if (id === "people") setPeopleVisits((n) => n + 1);
    setScreen(id);
  };
  const chooseKind = (kind: ChatKind) => {
    setChatKind(kind);
    setList("chats");
    setScreen(kind === "local" ? "local" : "chats");
  };
  const openConversation = (conversationId: string) => {
    setChatsVersion((v) => v + 1);
    if (chatStore) void chatStore.reloadList().then(() => chatStore.open(conversationId));
    setChatKind("online");
    setList("chats");
    setScreen("chats");
  };
  const toggleNav = () => {
    setExpanded((v) => {
      writeStored(KEY_NAV_EXPANDED, String(!v));
      return !v;
    });
  };
  const active: Screen | null = screen === "profile" ? null : screen === "local" ? "chats" : screen;
  const name = profile.displayName || session.email;

  const rail = (() => {
    switch (screen) {
      case "people":
        return <PeopleRail filter={peopleFilter} onFilter={setPeopleFilter} entries={directory.entries} />;
      case "profile":
        return <ProfileRail section={profileSection} onSection={setProfileSection} summary={chats.summary} />;
      case "settings":
        return <SettingsRail section={settingsSection} onSection={setSettingsSection} />;
      case "timer":
        return <SideMenu title="Time ranges" active="today" onChoose={() => {}} items={[{ id: "today", label: "Today", hint: "Online and idle time" }]} />;
      case "leaddesk":
        return <SideMenu title="LeadDesk sections" active="tasks" onChoose={() => {}} items={[{ id: "tasks", label: "Tasks", hint: "Plans and sign-off" }]} />;
      case "vault":
        return <div className="rail__empty muted">Nothing here yet.</div>;
      case "capture":
        return <CaptureRail tab={captureTab} onTab={setCaptureTab} />;
      default:
        return <ChatsRail kind={screen === "local" ? "local" : "online"} onKind={chooseKind} list={list}
          teamChat={chatStore !== null} ownEmail={session.email} permissions={permissions} />;
    }
  })();

  const body = (() => {
    switch (screen) {
      case "people":
        return <People filter={peopleFilter} entries={directory.entries} error={directory.error}
          onRetry={() => setPeopleVisits((n) => n + 1)} onOpenChat={openConversation} />;
      case "profile":
        return <ProfileScreen section={profileSection} onSection={setProfileSection} onBackToMessages={() => choose("chats")}
          summary={chats.summary} onOpenChat={openConversation} />;
      case "rooms":
        return <Placeholder icon="rooms" title="Rooms" text="Rooms are not in this version of Tallowin yet." />;
      case "leaddesk":
        return <Placeholder icon="leaddesk" title="LeadDesk" text="Tasks, notes and the schedule for leads." />;
      case "timer":
        return <Placeholder icon="timer" title="Tracker" text="Your online and idle time per day." />;
      case "vault":
        return <Placeholder icon="vault" title="Vault" text="Your tables, kept on this computer." />;
      case "capture":
        return <CaptureScreen tab={captureTab} />;
      case "settings":
        return <SettingsScreen section={settingsSection} />;
      case "local":
        return <Placeholder icon="local" title="Local chats" text="Chats with people on this network, without internet." />;
      default:
        return <ChatsScreen teamChat={chatStore !== null} me={session.userId} ownName={profile.displayName} />;
    }
  })();

  const shell = (
    <div className={`shell${expanded ? " shell--expanded" : " shell--collapsed"}`}>
      <nav className="navbar" aria-label="Main">
        <div className="navbar__items">
          {NAV.filter((item) => !item.leadOnly || deskAccess).map((item) => (
            <NavItem key={item.id} label={item.label} icon={<Icon name={item.id} />} active={active === item.id}
              onClick={() => choose(item.id)}
              count={marks.unread[item.id as keyof NavMarks["unread"]] ?? 0}
              recording={item.id === "capture" ? (marks.recording ?? recording) : null} />
          ))}
        </div>
        <div className="navbar__foot">
          <NavItem label={expanded ? "Collapse menu" : "Expand menu"} icon={<Icon name={expanded ? "collapse" : "expand"} />}
            onClick={toggleNav} />
          <NavItem label="Your profile" title={name} className="navbar__profile" onClick={() => {
            if (screen === "profile") setProfileSection("edit");
            else setChatsVersion((v) => v + 1);
            setScreen("profile");
          }} icon={<span className="navbar__avatar"><Avatar url={profile.avatarUrl} name={name} size={28} /><span className="dot dot--online" aria-label="Online" role="img" /></span>}
            text={name} />
        </div>
      </nav>
      <aside className="rail">{rail}</aside>
      <div className="content">{body}</div>
      {toast && <Toast key={toast.key} title={toast.title} body={toast.body} onDone={() => setToast(null)} />}
    </div>
  );
  return chatStore ? <ChatProvider store={chatStore}>{shell}</ChatProvider> : shell;
}
