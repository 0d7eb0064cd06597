import { useEffect, useState } from "react";
import { backend } from "../backend";
import { notifyDesktop } from "../desktop";
import { People, PeopleRail, useDirectory } from "../people/People";
import { ProfileRail, ProfileScreen, useChatSummary, type ProfileSection } from "../people/Profile";
import type { RoleFilter } from "../people/directory";
import { SettingsRail, SettingsScreen } from "../settings/Settings";
import { FIRST_SETTINGS_SECTION, type SettingsSectionId } from "../settings/sections";
import { useSession, useSessionStore } from "../session/context";
import { KEY_NAV_EXPANDED, LEAD_ROLE, badgeCount, readStored, roleChangeNotice, writeStored } from "../session/model";
import { Avatar } from "./Avatar";
import { Icon } from "./Icon";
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

function Toast({ title, body, onDone }: { title: string; body: string; onDone: () => void }) {
  useEffect(() => {
    const t = setTimeout(onDone, 10_000);
    return () => clearTimeout(t);
  }, [onDone]);
  return (
    <div className="toast" role="status">
      <strong>{title}</strong>
      <p>{body}</p>
      <button type="button" className="btn btn--ghost btn--small" onClick={onDone}>Dismiss</button>
    </div>
  );
}

/** A screen that a later part of the interface fills. */
function Placeholder({ title, text, icon }: { title: string; text: string; icon: string }) {
  return (
    <section className="screen">
      <header className="screen__header"><h1>{title}</h1></header>
      <div className="screen__body">
        <div className="empty-state">
          <span className="empty-state__icon"><Icon name={icon} size={26} /></span>
          <p>{text}</p>
        </div>
      </div>
    </section>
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
  const [toast, setToast] = useState<{ title: string; body: string } | null>(null);
  const isAdmin = useIsAdmin(session?.userId);
  const deskAccess = profile?.role === LEAD_ROLE || isAdmin;
  const directory = useDirectory();
  // Grows when the own conversations may have changed, to reload them.
  const [chatsVersion, setChatsVersion] = useState(0);
  const chatSummary = useChatSummary(session?.userId, chatsVersion);

  useEffect(() => {
    if (screen === "leaddesk" && !deskAccess) setScreen("chats");
  }, [screen, deskAccess]);

  useEffect(() => {
    if (!roleChange) return;
    const notice = roleChangeNotice(roleChange);
    setToast(notice);
    // Clicking it opens the lead desk's schedule, which only leads and admins have.
    void notifyDesktop(notice.title, notice.body, "desk:schedule");
    store.dismissRoleChange();
  }, [roleChange, store]);

  if (!session || !profile) return null;

  const choose = (id: Screen) => {
    if (id === "chats" || id === "rooms") {
      setList(id);
      setScreen(id);
      return;
    }
    if (id === screen) {
      if (id === "people") setPeopleFilter("all");
      if (id === "settings") setSettingsSection(FIRST_SETTINGS_SECTION);
    }
    setScreen(id);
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
        return <ProfileRail section={profileSection} onSection={setProfileSection} summary={chatSummary} />;
      case "settings":
        return <SettingsRail section={settingsSection} onSection={setSettingsSection} />;
      case "timer":
        return <SideMenu title="Time ranges" active="today" onChoose={() => {}} items={[{ id: "today", label: "Today", hint: "Online and idle time" }]} />;
      case "leaddesk":
        return <SideMenu title="LeadDesk sections" active="tasks" onChoose={() => {}} items={[{ id: "tasks", label: "Tasks", hint: "Plans and sign-off" }]} />;
      case "vault":
      case "capture":
        return <div className="rail__empty muted">Nothing here yet.</div>;
      default:
        return (
          <div className="rail__stack">
            <div className="tabs" role="group" aria-label="Kind of chat">
              <button type="button" className="tab is-active" title="Chats over the internet" aria-pressed="true">Online chats</button>
              <button type="button" className="tab" title="Chats with people on this network, without internet" aria-pressed="false" onClick={() => setScreen("local")}>Local chats</button>
            </div>
            <h2 className="rail__title">{list === "rooms" ? "Rooms" : "Conversations"}</h2>
            <p className="rail__empty muted">{list === "rooms" ? "No rooms yet." : "No conversations yet."}</p>
          </div>
        );
    }
  })();

  const body = (() => {
    switch (screen) {
      case "people":
        return <People filter={peopleFilter} entries={directory.entries} error={directory.error} onOpenChat={() => { setChatsVersion((v) => v + 1); choose("chats"); }} />;
      case "profile":
        return <ProfileScreen section={profileSection} onSection={setProfileSection} onBackToMessages={() => choose("chats")}
          summary={chatSummary} onOpenChat={() => { setChatsVersion((v) => v + 1); choose("chats"); }} />;
      case "rooms":
        return <Placeholder icon="rooms" title="Rooms" text="Pick a room to see its page and chat." />;
      case "leaddesk":
        return <Placeholder icon="leaddesk" title="LeadDesk" text="Tasks, notes and the schedule for leads." />;
      case "timer":
        return <Placeholder icon="timer" title="Tracker" text="Your online and idle time per day." />;
      case "vault":
        return <Placeholder icon="vault" title="Vault" text="Your tables, kept on this computer." />;
      case "capture":
        return <Placeholder icon="capture" title="Capture" text="Record your screen, microphone and speaker." />;
      case "settings":
        return <SettingsScreen section={settingsSection} />;
      case "local":
        return <Placeholder icon="local" title="Local chats" text="Chats with people on this network, without internet." />;
      default:
        return <Placeholder icon="chats" title="Chats" text="Choose a conversation to start chatting." />;
    }
  })();

  return (
    <div className={`shell${expanded ? " shell--expanded" : ""}`}>
      <nav className="navbar" aria-label="Main">
        <div className="navbar__items">
          {NAV.filter((item) => !item.leadOnly || deskAccess).map((item) => (
            <button key={item.id} type="button" className={`navbar__item${active === item.id ? " is-active" : ""}`}
              aria-current={active === item.id ? "page" : undefined} title={item.label} onClick={() => choose(item.id)}>
              <Icon name={item.id} />
              <span className="navbar__label">{item.label}</span>
              {(() => {
                const n = marks.unread[item.id as keyof NavMarks["unread"]] ?? 0;
                return n > 0 ? <span className="count navbar__count" aria-label={`${n} unread`}>{badgeCount(n)}</span> : null;
              })()}
              {item.id === "capture" && marks.recording !== null && (
                <span className="navbar__live" role="img" aria-label={`Recording ${marks.recording}`} />
              )}
            </button>
          ))}
        </div>
        <div className="navbar__foot">
          <button type="button" className="navbar__item" onClick={toggleNav} aria-label={expanded ? "Collapse menu" : "Expand menu"} title={expanded ? "Collapse menu" : "Expand menu"}>
            <Icon name={expanded ? "collapse" : "expand"} />
            <span className="navbar__label">{expanded ? "Collapse menu" : "Expand menu"}</span>
          </button>
          <button type="button" className="navbar__item navbar__profile" aria-label="Your profile" title={name}
            onClick={() => { if (screen === "profile") setProfileSection("edit"); else setChatsVersion((v) => v + 1); setScreen("profile"); }}>
            <span className="navbar__avatar"><Avatar url={profile.avatarUrl} name={name} size={28} /><span className="dot dot--online" aria-label="Online" role="img" /></span>
            <span className="navbar__label">{name}</span>
          </button>
        </div>
      </nav>
      <aside className="rail">{rail}</aside>
      <div className="content">{body}</div>
      {toast && <Toast title={toast.title} body={toast.body} onDone={() => setToast(null)} />}
    </div>
  );
}
