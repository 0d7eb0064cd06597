// The unsaved-changes question. It belongs to the program rather than to the
// Vault screen: a shell draws it whatever it shows, so that every action the
// page-wide guard holds back (leaving the Vault, a notification, quitting
// from the tray) gets its answer.
import { ConfirmDialog, type ConfirmAction } from "../shell/Dialogs";
import { baseName, SAVE_FAILED, type VaultStore } from "./store";
import { useVaultState } from "./useVault";

export const SAVE_COPY = "Save a copy…";

export function VaultGuard({ store }: { store: VaultStore }) {
  const state = useVaultState(store);
  if (!state.asking) return null;
  const name = state.file ? baseName(state.file) : "your Vault file";
  // An answer that did not go through (a failed save, a cancelled copy)
  // keeps the question open, with the reason.
  const answer = (choice: "save" | "copy") => async () => {
    await store.answer(choice);
    if (store.current.asking) throw new Error(store.current.error || SAVE_FAILED);
  };
  const actions: ConfirmAction[] = [{ label: "Discard", run: () => store.answer("discard") }];
  // A save that failed may fail again: a copy elsewhere keeps the work.
  if (state.saveFailed) actions.push({ label: SAVE_COPY, busyLabel: "Saving…", run: answer("copy") });
  actions.push({ label: "Save", primary: true, busyLabel: "Saving…", run: answer("save") });
  return (
    <ConfirmDialog
      title="Save changes to your Vault?"
      error={state.error || null}
      text={`You have changes that are not saved to ${name} yet. If you discard them, they are lost.`}
      actions={actions}
      onClose={() => void (store.current.asking && store.answer("cancel"))}
    />
  );
}
