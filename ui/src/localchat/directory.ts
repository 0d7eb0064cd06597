// The backend's table of local chat keys: each computer a user runs local
// chat on publishes its key there, and everyone reads the whole table, page
// by page, to know whom local chat may talk to.
import type { SupabaseClient } from "@supabase/supabase-js";
import { backendMessage, ownAvatarUrl } from "../backend";
import { readRange } from "../backend/pages";
import type { LocalDirectoryEntry } from "../desktop/localChat";
import { COULD_NOT_SET_UP, type KeyDirectory } from "./state";

type KeyRow = {
  user_id?: unknown;
  public_key?: unknown;
  profiles?: { display_name?: unknown; avatar_url?: unknown } | Array<{ display_name?: unknown; avatar_url?: unknown }> | null;
};

/** A row of the table with its owner's profile as a directory entry; null when it is not one. */
export function directoryEntryFrom(row: KeyRow): LocalDirectoryEntry | null {
  if (typeof row.user_id !== "string" || typeof row.public_key !== "string") return null;
  const profile = Array.isArray(row.profiles) ? row.profiles[0] : row.profiles;
  return {
    userId: row.user_id,
    publicKey: row.public_key,
    name: typeof profile?.display_name === "string" ? profile.display_name : "",
    avatarUrl: ownAvatarUrl(profile?.avatar_url),
  };
}

export function backendKeyDirectory(client: SupabaseClient): KeyDirectory {
  const fail = (error: unknown) => new Error(backendMessage(error, COULD_NOT_SET_UP));
  return {
    async publish(userId, publicKey) {
      const { error } = await client
        .from("local_chat_keys")
        .upsert({ user_id: userId, public_key: publicKey }, { onConflict: "user_id,public_key", ignoreDuplicates: true });
      if (error) throw fail(error);
    },
    async load() {
      let rows: KeyRow[];
      try {
        rows = await readRange<KeyRow>((from, to) =>
          client.from("local_chat_keys").select("user_id, public_key, profiles(display_name, avatar_url)").order("user_id").order("public_key").range(from, to),
        );
      } catch (error) {
        throw fail(error);
      }
      return rows.map(directoryEntryFrom).filter((e): e is LocalDirectoryEntry => e !== null);
    },
  };
}
