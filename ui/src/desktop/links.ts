// The link opener. Links come from other users (room links, event locations),
// so only web and mail addresses are ever handed on.
import { call, isDesktop } from "./core";
import { ignoreFailure } from "./policies";

const ALLOWED_SCHEMES = new Set(["http:", "https:", "mailto:"]);

/**
 * The normalised form of `url` when it is an absolute http:, https: or
 * mailto: address, otherwise null.
 */
export function safeLinkUrl(url: string): string | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (!ALLOWED_SCHEMES.has(parsed.protocol)) return null;
  if (parsed.protocol !== "mailto:" && parsed.hostname === "") return null;
  return parsed.href;
}

/**
 * Opens a link in the user's browser: inside the desktop program through the
 * system's default browser, otherwise in a new tab without opener or referrer.
 * Returns false, doing nothing, when the link is refused.
 *
 * The browser path runs synchronously so that it stays within the user's click.
 */
export function openLink(url: string): boolean {
  const href = safeLinkUrl(url);
  if (href === null) return false;
  if (isDesktop()) {
    void ignoreFailure(call("plugin:opener|open_url", { url: href }));
  } else {
    window.open(href, "_blank", "noopener,noreferrer");
  }
  return true;
}
