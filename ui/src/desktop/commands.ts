// Generated from the core's command table by scripts/generate-commands.mjs; do not edit.
// make test fails when this file no longer matches the table.

/** Commands that take a JSON object of arguments, with those arguments. */
export interface JsonCommands {
  /** Runs on the main thread. */
  "capture_begin": { name: string; ext: string };
  /** Runs on the main thread. */
  "capture_delete": { name: string };
  /** Runs on the main thread. */
  "capture_finish": { name: string };
  /** Runs on the main thread. */
  "capture_folder": Record<string, never>;
  /** Runs on the main thread. */
  "capture_list": Record<string, never>;
  /** Runs on the main thread. */
  "capture_open": { name: string };
  /** Runs on the main thread. */
  "capture_reveal": { name?: string | null };
  /** Runs on the main thread. */
  "capture_speaker_start": { channel: string };
  /** Runs on the main thread. */
  "capture_speaker_stop": Record<string, never>;
  /** Runs on the main thread. */
  "channel_close": { channel: string };
  /** Runs on the main thread. */
  "idle_seconds": Record<string, never>;
  /** Runs on its subsystem's serial queue, in the order sent. */
  "local_chat_auto_delete": { chat: string };
  /** Runs on its subsystem's serial queue, in the order sent. */
  "local_chat_avatars": Record<string, never>;
  /** Runs on its subsystem's serial queue, in the order sent. */
  "local_chat_chats": Record<string, never>;
  /** Runs on its subsystem's serial queue, in the order sent. */
  "local_chat_clear": { chat: string };
  /** Runs on its subsystem's serial queue, in the order sent. */
  "local_chat_delete_messages": { ids: unknown[] };
  /** Runs on the worker pool. */
  "local_chat_file": { id: string };
  /** Runs on its subsystem's serial queue, in the order sent. */
  "local_chat_mark_read": { chat: string };
  /** Runs on its subsystem's serial queue, in the order sent. */
  "local_chat_messages": { chat: string };
  /** Runs on its subsystem's serial queue, in the order sent. */
  "local_chat_peers": Record<string, never>;
  /** Runs on the main thread. */
  "local_chat_save_file": { id: string };
  /** Runs on its subsystem's serial queue, in the order sent. */
  "local_chat_send": { chat: string; id: string; body: string; replyTo?: string | null; file?: Record<string, unknown> | null };
  /** Runs on its subsystem's serial queue, in the order sent. */
  "local_chat_set_auto_delete": { chat: string; hours: number };
  /** Runs on its subsystem's serial queue, in the order sent. */
  "local_chat_set_directory": { entries: unknown[] };
  /** Runs on its subsystem's serial queue, in the order sent. */
  "local_chat_set_idle": { idle: boolean };
  /** Runs on its subsystem's serial queue, in the order sent. */
  "local_chat_set_pinned": { id: string; pinned: boolean };
  /** Runs on its subsystem's serial queue, in the order sent. */
  "local_chat_start": { userId: string; name: string };
  /** Runs on its subsystem's serial queue, in the order sent. */
  "local_chat_stop": Record<string, never>;
  /** Runs on its subsystem's serial queue, in the order sent. */
  "local_chat_typing": { chat: string; typing: boolean };
  /** Runs on the main thread. */
  "notify": { title: string; body: string; target?: string | null; picture?: string | null; group?: string | null };
  /** Runs on the main thread. */
  "open_shortcut": Record<string, never>;
  /** Runs on the main thread. */
  "plugin:opener|open_url": { url: string };
  /** Runs on the main thread. */
  "plugin:process|restart": Record<string, never>;
  /** Runs on the worker pool. */
  "plugin:updater|check": Record<string, never>;
  /** Runs on the worker pool. */
  "plugin:updater|download_and_install": { onEvent: string };
  /** Runs on the main thread. */
  "plugin:window|close": Record<string, never>;
  /** Runs on the main thread. */
  "plugin:window|is_focused": Record<string, never>;
  /** Runs on the main thread. */
  "plugin:window|is_maximized": Record<string, never>;
  /** Runs on the main thread. */
  "plugin:window|is_visible": Record<string, never>;
  /** Runs on the main thread. */
  "plugin:window|minimize": Record<string, never>;
  /** Runs on the main thread. */
  "plugin:window|set_overlay_icon": { icon?: unknown[] | null };
  /** Runs on the main thread. */
  "plugin:window|start_dragging": Record<string, never>;
  /** Runs on the main thread. */
  "plugin:window|toggle_maximize": Record<string, never>;
  /** Runs on the main thread. */
  "quit_app": Record<string, never>;
  /** Runs on the main thread. */
  "set_open_shortcut": { shortcut: string };
  /** Runs on the main thread. */
  "set_startup_settings": { settings: Record<string, unknown> };
  /** Runs on the main thread. */
  "set_tray_badge": { count: number; icon?: unknown[] | null };
  /** Runs on the main thread. */
  "set_unsaved_changes": { unsaved: boolean };
  /** Runs on the main thread. */
  "startup_settings": Record<string, never>;
  /** Runs on the main thread. */
  "vault_attach": { path: string; table: string };
  /** Runs on the worker pool. */
  "vault_attachment_preview": { path: string; file: string };
  /** Runs on the main thread. */
  "vault_create": Record<string, never>;
  /** Runs on the worker pool. */
  "vault_open_attachment": { path: string; file: string };
  /** Runs on the main thread. */
  "vault_pick": Record<string, never>;
  /** Runs on the worker pool. */
  "vault_read": { path: string };
  /** Runs on the worker pool. */
  "vault_reveal_attachment": { path: string; file: string };
  /** Runs on the main thread. */
  "vault_save_copy": { path: string };
  /** Runs on the worker pool. */
  "vault_write": { path: string; data: Record<string, unknown> };
  /** Runs on the main thread. */
  "watchdog_beat": Record<string, never>;
}

/** Commands that take a raw body, with the header each one needs. */
export interface RawCommands {
  /** Runs on the main thread. */
  "capture_write": "x-name";
  /** Runs on the worker pool. */
  "local_chat_stage_file": "x-id";
}
