// Profile pictures are shown only from the backend's own avatars bucket: a
// profile row naming any other address (a tracker, a huge file, a hosted
// project not yet migrated to refuse it) shows initials instead.
import { backendConfig } from "./config";

const AVATARS_PATH = "/storage/v1/object/public/avatars/";

/** `url` when it is a public link into the avatars bucket of `base`, else null. */
export function ownAvatarUrl(url: unknown, base: string | null = backendConfig()?.url ?? null): string | null {
  if (typeof url !== "string" || !url || !base) return null;
  let link: URL;
  let home: URL;
  try {
    link = new URL(url);
    home = new URL(base);
  } catch {
    return null;
  }
  if (link.origin !== home.origin || !link.pathname.startsWith(AVATARS_PATH)) return null;
  if (link.username || link.password) return null;
  return link.href;
}
