import { useEffect, useState } from "react";
import { parseTarget } from "../chat/unread";
import { onNotificationClick, runGuarded, setUnreadBadge } from "../desktop";
import { useLocalChat, useLocalUnreadTotal } from "../localchat/context";
import { LocalChatList } from "../localchat/LocalChatList";
import { LocalChatPane } from "../localchat/LocalChatPane";
import { badgeCount } from "../session/model";
import type { CaptureTab } from "../recorder/CaptureRail";
import { useLiveMarker } from "../recorder/context";
import { useLostConnectionHeadline, useSession, useSessionStore } from "../session/context";
import type { VaultStore } from "../vault/store";
import { VaultGuard } from "../vault/VaultGuard";
import { VaultRail } from "../vault/VaultRail";
import { CaptureScreen, ScreenLoading, VaultScreen } from "./LazyScreens";

type Tab = "local" | "vault" | "capture";
const TABS: Array<{ id: Tab; label: string; hint: string }> = [
  { id: "local", label: "Local chat", hint: "Chats with people on this network" },
  { id: "vault", label: "Vault", hint: "Your tables, kept on this computer" },
  { id: "capture", label: "Capture", hint: "Record your screen, microphone and speaker" },
];

export function OfflineShell({ vault = null }: { vault?: VaultStore | null } = {}) {
  const store = useSessionStore();
  const { offlineChosen, profile, session } = useSession();
  // Taking over from the main shell while it showed the Vault, the Vault stays.
  const [tab, setTab] = useState<Tab>(() => (vault?.showing ? "vault" : "local"));
  const [captureTab, setCaptureTab] = useState<CaptureTab>("record");
  const recording = useLiveMarker();
  const localChat = useLocalChat();
  const localUnread = useLocalUnreadTotal();
  const lost = useLostConnectionHeadline();
  // Without the server only local chats can be opened from a notification.
  useEffect(
    () =>
      onNotificationClick((target) => {
        const parsed = parseTarget(target);
        if (parsed?.kind !== "local") return;
        runGuarded(() => {
          localChat?.state.select(parsed.chat);
          setTab("local");
        });
      }),
    [localChat],
  );
  // Only local chat counts here; the tray and window badge show its total.
  useEffect(() => void setUnreadBadge(localUnread), [localUnread]);
  useEffect(() => () => void setUnreadBadge(0), []);
  useEffect(() => {
    vault?.setShowing(tab === "vault");
  }, [vault, tab]);
  // Leaving the Vault (another tab, signing out) asks first when it has unsaved changes.
  const signOut = () => runGuarded(() => void store.signOut().catch(() => undefined));
  const current = TABS.find((t) => t.id === tab)!;
  return (
    <div className="offline">
      <div className="offline__banner" role="status">
        <p>
          {offlineChosen ? (
            <>
              <strong>Offline mode.</strong> Local chat, Vault and Capture work without the server. Sign in to use everything else.
            </>
          ) : (
            <>
              <strong>{lost}</strong> Local chat, Vault and Capture still work. Everything else comes back once Tallowin reaches the server again.
            </>
          )}
        </p>
        <button type="button" className="btn btn--small" onClick={signOut}>
          {offlineChosen ? "Sign in" : "Sign out"}
        </button>
      </div>
      <div className="offline__bar">
        <div className="offline__tabs tabs" role="group" aria-label="Offline tools">
          {TABS.map((t) => (
            <button
              key={t.id}
              type="button"
              className={`tab${t.id === tab ? " is-active" : ""}`}
              title={t.hint}
              aria-pressed={t.id === tab}
              // Going to the Vault leaves nothing unsaved behind.
              onClick={() => (t.id === "vault" ? setTab(t.id) : runGuarded(() => setTab(t.id)))}>
              {t.label}
              {t.id === "capture" && recording !== null && <span className="offline__live" role="img" aria-label={`Recording ${recording}`} />}
              {t.id === "local" && localUnread > 0 && (
                <span className="count tab__count" aria-label={`${localUnread} unread`}>
                  {badgeCount(localUnread)}
                </span>
              )}
            </button>
          ))}
        </div>
        <span className="offline__who muted">Working offline as {profile?.displayName || session?.email}</span>
      </div>
      {tab === "capture" ? (
        <ScreenLoading>
          <CaptureScreen tab={captureTab} onTab={setCaptureTab} />
        </ScreenLoading>
      ) : tab === "local" ? (
        <div className="offline__local">
          <aside className="rail">
            <LocalChatList />
          </aside>
          <div className="content">
            <LocalChatPane />
          </div>
        </div>
      ) : tab === "vault" && vault ? (
        <div className="offline__vault">
          <aside className="rail">
            <VaultRail store={vault} />
          </aside>
          <ScreenLoading>
            <VaultScreen store={vault} />
          </ScreenLoading>
        </div>
      ) : (
        <section className="screen">
          <header className="screen__header">
            <h1>{current.label}</h1>
          </header>
          <div className="screen__body">
            <p className="empty">{current.hint}.</p>
          </div>
        </section>
      )}
      {vault && <VaultGuard store={vault} />}
    </div>
  );
}
