// Who may start chats: leads and admins always; everyone else as an admin
// allowed in chat_permissions (a missing row or a failed read allows nothing).
import type { SupabaseClient } from "@supabase/supabase-js";

export interface StartPermissions {
  direct: boolean;
  group: boolean;
}

export async function loadStartPermissions(c: SupabaseClient, me: string, leadOrAdmin: boolean): Promise<StartPermissions> {
  if (leadOrAdmin) return { direct: true, group: true };
  const { data, error } = await c.from("chat_permissions").select("can_start_direct, can_start_group").eq("user_id", me).maybeSingle();
  if (error || !data) return { direct: false, group: false };
  const row = data as { can_start_direct: unknown; can_start_group: unknown };
  return { direct: row.can_start_direct === true, group: row.can_start_group === true };
}

export const NO_PERMISSION = {
  direct: {
    title: "You can't start chats yet",
    text: "You need an admin's permission to start a new chat. Ask an admin to allow it for your account. You can still reply in chats others start with you.",
  },
  group: {
    title: "You can't start groups yet",
    text: "You need an admin's permission to start a group chat. Ask an admin to allow it for your account. You can still take part in groups you are added to.",
  },
} as const;
