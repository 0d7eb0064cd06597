// The hooks that keep one Vault screen state per shell and signed-in user, for
// the whole session: the rail, the screen and the close guard all read it.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import { setCloseGuard, vaultCreate, vaultPick, vaultRead, vaultSaveCopy, vaultWrite } from "../desktop";
import { readStored, writeStored } from "../session/model";
import { VaultStore, type VaultState } from "./store";

/** One screen state per shell and signed-in user; it goes (with its guard) when they change. */
export function useVaultStore(userId: string | undefined): VaultStore | null {
  const store = useMemo(
    () =>
      userId
        ? new VaultStore(userId, {
            files: { create: vaultCreate, pick: vaultPick, read: vaultRead, write: vaultWrite, saveCopy: vaultSaveCopy },
            readStored,
            writeStored,
            setCloseGuard,
            newId: () => crypto.randomUUID(),
          })
        : null,
    [userId],
  );
  useEffect(() => () => store?.dispose(), [store]);
  return store;
}

export function useVaultState(store: VaultStore): VaultState {
  return useSyncExternalStore(store.subscribe, () => store.current);
}
