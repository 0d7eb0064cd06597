import { useEffect, useState, useSyncExternalStore } from "react";
import { backendConfig } from "./backend";
import { subscribeQuitRequests } from "./desktop";
import { TitleBar } from "./frame/TitleBar";
import { LocalChatRoot } from "./localchat/context";
import { Opening } from "./Opening";
import { RecorderRoot } from "./recorder/context";
import { SessionProvider, useSession } from "./session/context";
import { SignIn } from "./session/SignIn";
import { SessionStore } from "./session/store";
import { MainShell } from "./shell/MainShell";
import { OfflineShell } from "./shell/OfflineShell";
import { UpdateBanner } from "./updates/UpdateBanner";
import { useVaultStore } from "./vault/useVault";
import "./styles/app.css";

function Screens() {
  const { ready, session, offline } = useSession();
  // One Vault screen state for both shells: losing or regaining the
  // connection keeps the open Vault and its unsaved changes.
  const vault = useVaultStore(session?.userId);
  if (!ready) return <Opening />;
  if (!session) return <SignIn />;
  if (offline) return <OfflineShell vault={vault} />;
  return <MainShell vault={vault} />;
}

/**
 * The recorder and local chat outlive the shells, so a recording goes on and
 * local messages keep counting when the connection comes and goes.
 */
function Body() {
  const { session } = useSession();
  return (
    <RecorderRoot signedIn={Boolean(session)}>
      <LocalChatRoot>
        <Screens />
      </LocalChatRoot>
    </RecorderRoot>
  );
}

function NotConfigured() {
  return (
    <main className="opening">
      <img className="opening__logo" src="/logo.png" alt="" width={72} height={72} />
      <p className="opening__text" role="alert">
        This build of Tallowin has no team server configured.
      </p>
      <p className="muted">Set TALLOWIN_BACKEND_URL and TALLOWIN_BACKEND_KEY when building the interface.</p>
    </main>
  );
}

export function App({ store: given }: { store?: SessionStore } = {}) {
  const [store] = useState(() => given ?? new SessionStore());
  useEffect(() => {
    void store.start();
    return () => store.stop();
  }, [store]);
  // A quit from the tray while a screen holds unsaved work asks that screen first.
  useEffect(() => subscribeQuitRequests(), []);
  const configured = given !== undefined || backendConfig() !== null;
  const offlineMode = useSyncExternalStore(store.subscribe, () => store.current.offlineChosen);
  return (
    <div className="frame">
      <TitleBar offlineMode={offlineMode} />
      <div className="frame__body">
        {configured ? (
          <SessionProvider store={store}>
            <Body />
          </SessionProvider>
        ) : (
          <NotConfigured />
        )}
      </div>
      <UpdateBanner />
    </div>
  );
}
