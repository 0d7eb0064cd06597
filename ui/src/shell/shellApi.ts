// What the main shell itself asks the backend.
import type { SupabaseClient } from "@supabase/supabase-js";

/** Whether the signed-in user is an admin; a failed or unclear answer counts as no. */
export async function loadIsAdmin(c: SupabaseClient): Promise<boolean> {
  try {
    const r = await c.rpc("is_admin");
    return !r.error && r.data === true;
  } catch {
    return false;
  }
}
