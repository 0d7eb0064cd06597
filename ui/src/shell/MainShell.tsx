import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { TeamLive } from "../chat/live";
import type { Presence } from "../chat/signals";
import type { ChatStore } from "../chat/store";
import { backend } from "../backend";
import { notifyDesktop, onNotificationClick, runGuarded, setUnreadBadge } from "../desktop";
import { People, PeopleRail, useDirectory } from "../people/People";
import { ProfileRail, ProfileScreen, type ProfileSection } from "../people/Profile";
import { useChatSummary } from "../people/useChatSummary";
import type { RoleFilter } from "../people/directory";
import { SettingsRail, SettingsScreen } from "../settings/Settings";
import { FIRST_SETTINGS_SECTION, type SettingsSectionId } from "../settings/sections";
import { useSession, useSessionStore } from "../session/context";
import { KEY_NAV_EXPANDED, LEAD_ROLE, readStored, roleChangeNotice, writeStored } from "../session/model";
import { Avatar } from "../widgets/Avatar";
import { ChatProvider, useTeamChatFor, useStartPermissions } from "../chat/ChatScreen";
import { PRESENCE_LABEL } from "../chat/signals";
import { parseTarget, total } from "../chat/unread";
import { ChatsRail, ChatsScreen, type ChatKind } from "./Chats";
import { RoomsRail } from "../rooms/RoomsRail";
import { useRoomsScreen } from "../rooms/useRoomsScreen";
import { LeadDeskRail, type DeskFocus, type DeskSection } from "../leaddesk/LeadDeskRail";
import { Countdowns, Toasts } from "../leaddesk/Reminders";
import { useNotifier } from "../leaddesk/useNotifier";
import { useDesk } from "../leaddesk/useDesk";
import { CaptureRail, type CaptureTab } from "../recorder/CaptureRail";
import { useLiveMarker } from "../recorder/context";
import { Icon } from "../widgets/Icon";
import { CaptureScreen, LeadDesk, RoomView, ScreenLoading, TrackerScreen, VaultScreen } from "./LazyScreens";
import { NavItem } from "./NavItem";
import { Placeholder } from "./Placeholder";
import { loadIsAdmin } from "./shellApi";
import { useLocalChat, useLocalUnreadTotal } from "../localchat/context";
import { LocalChatPane } from "../localchat/LocalChatPane";
import { TrackerRail } from "../timer/TrackerRail";
import type { VaultStore } from "../vault/store";
import { VaultGuard } from "../vault/VaultGuard";
import { VaultRail } from "../vault/VaultRail";
import { useWorkTimer } from "../timer/useTimer";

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
    <div className="toast">
      <strong>{title}</strong>
      <p>{body}</p>
      <button type="button" className="btn btn--ghost btn--small" onClick={onDone}>
        Dismiss
      </button>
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
    void loadIsAdmin(c).then((admin) => alive && setAdmin(admin));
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

export function MainShell({ marks = NO_MARKS, vault = null }: { marks?: NavMarks; vault?: VaultStore | null } = {}) {
  const store = useSessionStore();
  const { session, profile, roleChange } = useSession();
  // Taking over from the offline shell while it showed the Vault, the Vault stays.
  const [screen, setScreen] = useState<Screen>(() => (vault?.showing ? "vault" : "chats"));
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
  const teamChat = useTeamChatFor(
    session && profile ? { userId: session.userId, email: session.email, displayName: profile.displayName, avatarUrl: profile.avatarUrl } : null,
  );
  const chatStore = teamChat?.store ?? null;
  const localChat = useLocalChat();
  const unread = useUnreadTotals(teamChat, useLocalUnreadTotal());
  const [deskSection, setDeskSection] = useState<DeskSection>("tasks");
  const [deskFocus, setDeskFocus] = useState<DeskFocus | null>(null);
  const desk = useDesk(deskAccess ? (session?.userId ?? null) : null, screen === "leaddesk");
  const { notifier, state: reminders } = useNotifier(session?.userId ?? null, deskAccess);
  const deskUnread = reminders.unreadEvents.length + reminders.unreadTasks.length;
  // The desk's own load feeds the alarms; a change of the desk's tables reloads the desk while it shows.
  useEffect(() => {
    if (desk.data) notifier?.deskLoaded(desk.data.events);
  }, [desk.data, notifier]);
  const deskShowing = screen === "leaddesk";
  // eslint-disable-next-line react-hooks/exhaustive-deps -- only the desk's reload is used, and it is stable per desk
  useEffect(() => (notifier && deskShowing ? notifier.onDeskChange(() => void desk.reload()) : undefined), [notifier, deskShowing, desk.reload]);
  const openId = useSyncExternalStore(chatStore?.subscribe ?? noSubscription, () => chatStore?.current.openId ?? null);
  const rooms = useRoomsScreen(chatStore, session?.userId ?? null, openId);
  const ownActivity = useOwnActivity(teamChat, session?.userId);
  const permissions = useStartPermissions(session?.userId ?? null, deskAccess, chatsVersion);
  const timer = useWorkTimer(session?.userId, profile?.role === LEAD_ROLE, screen === "timer");

  useEffect(() => {
    if (screen === "leaddesk" && !deskAccess) setScreen("chats");
  }, [screen, deskAccess]);
  useEffect(() => {
    vault?.setShowing(screen === "vault");
  }, [vault, screen]);

  useEffect(() => {
    if (!roleChange) return;
    const notice = roleChangeNotice(roleChange);
    setToast({ ...notice, key: Date.now() });
    // Clicking it opens the lead desk's schedule, which only leads and admins have.
    void notifyDesktop(notice.title, notice.body, "desk:schedule");
    store.dismissRoleChange();
  }, [roleChange, store]);

  // The tray and window badge show the unread total, and nothing once the shell goes.
  useEffect(() => {
    void setUnreadBadge(unread.badge + deskUnread);
  }, [unread.badge, deskUnread]);
  useEffect(() => () => void setUnreadBadge(0), []);

  const openDesk = (section: DeskSection, itemId: string | null) => {
    setDeskSection(section);
    setDeskFocus(itemId ? { section, id: itemId, at: Date.now() } : null);
    setScreen("leaddesk");
    void desk.reload();
  };

  // Every way to the desk leaves the screen that shows: through the unsaved-changes guard.
  const openDeskGuarded = (section: DeskSection, itemId: string | null, first?: () => void) =>
    runGuarded(() => {
      first?.();
      openDesk(section, itemId);
    });

  // A click on a notification leads to what it was about, through the unsaved-changes guard.
  const route = useRef<(target: string) => void>(() => {});
  route.current = (target: string) => {
    const parsed = parseTarget(target);
    if (!parsed) return;
    if (parsed.kind === "local") {
      localChat?.state.select(parsed.chat);
      setChatKind("local");
      return setScreen("local");
    }
    if (parsed.kind === "desk") {
      if (deskAccess) openDesk(parsed.section, parsed.itemId);
      return;
    }
    const kind = chatStore?.current.conversations.find((c) => c.id === parsed.conversationId)?.kind;
    setChatKind("online");
    setScreen(kind === "room" ? "rooms" : "chats");
    chatStore?.open(parsed.conversationId, parsed.messageId, kind === "room" ? "rooms" : "chats");
  };
  useEffect(() => onNotificationClick((target) => runGuarded(() => route.current(target))), []);

  if (!session || !profile) return null;

  const choose = (id: Screen) => {
    if (id === "chats" || id === "rooms") {
      setChatsVersion((v) => v + 1);
      // Each list opens on its own last conversation.
      chatStore?.showList(id);
      setScreen(id === "chats" && chatKind === "local" ? "local" : id);
      return;
    }
    if (id === screen) {
      if (id === "people") setPeopleFilter("all");
      if (id === "settings") setSettingsSection(FIRST_SETTINGS_SECTION);
      if (id === "timer") timer.view.chooseRange("today");
      if (id === "leaddesk") setDeskSection("tasks");
      if (id === "capture") setCaptureTab("record");
    }
    if (id === "people") setPeopleVisits((n) => n + 1);
    setScreen(id);
  };
  const chooseKind = (kind: ChatKind) => {
    setChatKind(kind);
    if (kind === "online") chatStore?.showList("chats");
    setScreen(kind === "local" ? "local" : "chats");
  };
  const openConversation = (conversationId: string) => {
    setChatsVersion((v) => v + 1);
    if (chatStore) void chatStore.reloadList().then(() => chatStore.open(conversationId, null, "chats"));
    setChatKind("online");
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
        return <TrackerRail view={timer.view} />;
      case "rooms":
        if (!teamChat) return <p className="rail__empty muted">No team server is configured for this copy of Tallowin.</p>;
        return (
          <RoomsRail
            rooms={rooms.list.rooms}
            loading={rooms.list.loading}
            selectedId={rooms.shown?.id ?? null}
            joiningId={rooms.joiningId}
            onChoose={rooms.choose}
            onJoin={(room) => void rooms.join(room)}
          />
        );
      case "leaddesk":
        return (
          <LeadDeskRail
            desk={desk}
            me={session.userId}
            admin={isAdmin}
            section={deskSection}
            onSection={setDeskSection}
            unread={{ tasks: reminders.unreadTasks.length, schedule: reminders.unreadEvents.length }}
          />
        );
      case "vault":
        return vault && <VaultRail store={vault} />;
      case "capture":
        return <CaptureRail tab={captureTab} onTab={setCaptureTab} />;
      default:
        return (
          <ChatsRail
            kind={screen === "local" ? "local" : "online"}
            onKind={chooseKind}
            teamChat={chatStore !== null}
            ownEmail={session.email}
            permissions={permissions}
            unread={{ online: unread.online, local: unread.local }}
          />
        );
    }
  })();

  const body = (() => {
    switch (screen) {
      case "people":
        return (
          <People
            filter={peopleFilter}
            entries={directory.entries}
            error={directory.error}
            onRetry={() => setPeopleVisits((n) => n + 1)}
            onOpenChat={openConversation}
          />
        );
      case "profile":
        return (
          <ProfileScreen
            section={profileSection}
            onSection={setProfileSection}
            onBackToMessages={() => choose("chats")}
            summary={chats.summary}
            onOpenChat={openConversation}
          />
        );
      case "rooms":
        if (!teamChat) return <Placeholder icon="rooms" title="Rooms" text="No team server is configured for this copy of Tallowin." />;
        if (rooms.list.error && !rooms.shown) return <Placeholder icon="rooms" title="Rooms" text={rooms.list.error} />;
        return rooms.shown ? (
          <RoomView
            key={rooms.shown.id}
            room={rooms.shown}
            me={session.userId}
            ownName={profile.displayName}
            chatOpen={openId === rooms.shown.id}
            joining={rooms.joiningId === rooms.shown.id}
            error={rooms.error}
            onJoin={() => void rooms.join(rooms.shown!)}
            onLeave={() => void rooms.leave(rooms.shown!)}
          />
        ) : (
          <Placeholder icon="rooms" title="Rooms" text="Choose a room to read its page, use its links and talk with its members." />
        );
      case "leaddesk":
        return (
          <LeadDesk
            desk={desk}
            me={session.userId}
            admin={isAdmin}
            section={deskSection}
            focus={deskFocus}
            unreadEvents={reminders.unreadEvents}
            unreadTasks={reminders.unreadTasks}
            onOpenedTask={(id) => notifier?.markTaskRead(id)}
            onOpenedEvent={(id) => notifier?.markEventRead(id)}
          />
        );
      case "timer":
        return <TrackerScreen store={timer.store} state={timer.state} view={timer.view} />;
      case "vault":
        return vault && <VaultScreen store={vault} />;
      case "capture":
        return <CaptureScreen tab={captureTab} />;
      case "settings":
        return <SettingsScreen section={settingsSection} />;
      case "local":
        return <LocalChatPane />;
      default:
        return <ChatsScreen teamChat={chatStore !== null} me={session.userId} ownName={profile.displayName} />;
    }
  })();

  const shell = (
    <div className={`shell${expanded ? " shell--expanded" : " shell--collapsed"}`}>
      <nav className="navbar" aria-label="Main">
        <div className="navbar__items">
          {NAV.filter((item) => !item.leadOnly || deskAccess).map((item) => (
            <NavItem
              key={item.id}
              label={item.label}
              icon={<Icon name={item.id} />}
              active={active === item.id}
              // Going to the Vault leaves nothing unsaved behind.
              onClick={() => (item.id === "vault" ? choose(item.id) : runGuarded(() => choose(item.id)))}
              count={
                item.id === "chats"
                  ? unread.chats + (marks.unread.chats ?? 0)
                  : item.id === "rooms"
                    ? unread.rooms + (marks.unread.rooms ?? 0)
                    : item.id === "leaddesk"
                      ? deskUnread
                      : (marks.unread[item.id as keyof NavMarks["unread"]] ?? 0)
              }
              recording={item.id === "capture" ? (marks.recording ?? recording) : null}
            />
          ))}
        </div>
        <div className="navbar__foot">
          <NavItem label={expanded ? "Collapse menu" : "Expand menu"} icon={<Icon name={expanded ? "collapse" : "expand"} />} onClick={toggleNav} />
          <NavItem
            label="Your profile"
            title={name}
            className="navbar__profile"
            onClick={() =>
              runGuarded(() => {
                if (screen === "profile") setProfileSection("edit");
                else setChatsVersion((v) => v + 1);
                setScreen("profile");
              })
            }
            icon={
              <span className="navbar__avatar">
                <Avatar url={profile.avatarUrl} name={name} size={28} />
                <span className={`dot dot--${ownActivity}`} aria-label={PRESENCE_LABEL[ownActivity]} role="img" />
              </span>
            }
            text={name}
          />
        </div>
      </nav>
      <aside className="rail">
        {rail}
        {deskAccess && <Countdowns events={reminders.events} me={session.userId} onOpen={(id) => openDeskGuarded("schedule", id)} />}
      </aside>
      <div className="content">
        <ScreenLoading>{body}</ScreenLoading>
      </div>
      <Toasts
        toasts={reminders.toasts}
        onDismiss={(key) => notifier?.dismiss(key)}
        onChoose={(t) => {
          if (deskAccess) openDeskGuarded(t.section, t.itemId, () => notifier?.dismiss(t.key));
          else notifier?.dismiss(t.key);
        }}>
        {toast && <Toast key={toast.key} title={toast.title} body={toast.body} onDone={() => setToast(null)} />}
      </Toasts>
      {vault && <VaultGuard store={vault} />}
    </div>
  );
  return teamChat ? (
    <ChatProvider store={teamChat.store} live={teamChat.live}>
      {shell}
    </ChatProvider>
  ) : (
    shell
  );
}

/** The unread totals: online and local chats for the Chats item, and everything for the badge. */
function useUnreadTotals(
  teamChat: { store: ChatStore; live: TeamLive } | null,
  local: number,
): { chats: number; online: number; local: number; rooms: number; badge: number } {
  const subscribe = (listener: () => void) => {
    if (!teamChat) return () => {};
    const a = teamChat.live.unread.subscribe(listener);
    const b = teamChat.store.subscribe(listener);
    return () => (a(), b());
  };
  const counts = useSyncExternalStore(subscribe, () => teamChat?.live.unread.current.counts ?? NO_COUNTS);
  const conversations = useSyncExternalStore(subscribe, () => teamChat?.store.current.conversations ?? NO_CONVERSATIONS);
  const online = total(
    counts,
    conversations.filter((c) => c.kind !== "room").map((c) => c.id),
  );
  return {
    chats: online + local,
    online,
    local,
    rooms: total(
      counts,
      conversations.filter((c) => c.kind === "room").map((c) => c.id),
    ),
    badge: total(counts) + local,
  };
}

const NO_COUNTS = {};
const noSubscription = () => () => {};
const NO_CONVERSATIONS: ChatStore["current"]["conversations"] = [];

/** The user's own activity, for the dot on the profile button. */
function useOwnActivity(teamChat: { live: TeamLive } | null, userId: string | undefined): Presence {
  const presence = teamChat?.live.presence;
  useSyncExternalStore(presence?.subscribe ?? (() => () => {}), () => presence?.current ?? 0);
  return presence && userId ? presence.of(userId) : "online";
}
