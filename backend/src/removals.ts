// Removals left to a deleted account. A hosted project keeps honouring an
// access token until it expires, so a client that deleted its own account
// through a function can still remove the storage objects that function
// handed back. Here a token dies with its session; instead, the objects such
// a call returned stay removable with that token, until it expires, and
// nothing else does.
import type { Caller } from './http.js';

export interface StorageObject {
  bucket: string;
  path: string;
}

/** The storage objects a function result lists ([{bucket, path}, …]), or null when it is no such list. */
export function storageObjectsOf(body: string | null): StorageObject[] | null {
  if (!body || !body.startsWith('[')) return null;
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    return null;
  }
  if (!Array.isArray(value) || value.length === 0) return null;
  const objects: StorageObject[] = [];
  for (const item of value) {
    const o = item as Record<string, unknown> | null;
    if (!o || typeof o !== 'object' || typeof o.bucket !== 'string' || typeof o.path !== 'string') return null;
    objects.push({ bucket: o.bucket, path: o.path });
  }
  return objects;
}

interface Grant {
  sub: string;
  exp: number;
  keys: Set<string>;
}

const keyOf = (bucket: string, path: string) => JSON.stringify([bucket, path]);

export class AccountRemovals {
  /** By session id of the access token. */
  private grants = new Map<string, Grant>();

  constructor(private readonly now: () => number = () => Date.now() / 1000) {}

  /** Lets the caller's token remove `objects` after its session ended with the account. */
  grant(caller: Caller, objects: StorageObject[]): void {
    const sid = caller.claims.session_id;
    const exp = caller.claims.exp;
    if (caller.role !== 'authenticated' || typeof sid !== 'string' || typeof exp !== 'number') return;
    this.sweep();
    const grant = this.grants.get(sid) ?? { sub: String(caller.claims.sub ?? ''), exp, keys: new Set<string>() };
    for (const o of objects) grant.keys.add(keyOf(o.bucket, o.path));
    this.grants.set(sid, grant);
  }

  /**
   * Of `paths` in `bucket`, those the caller's token may still remove; null
   * when the token holds no such grant (then the usual rules apply).
   */
  removable(caller: Caller, bucket: string, paths: string[]): string[] | null {
    this.sweep();
    const grant = this.held(caller);
    return grant ? paths.filter((p) => grant.keys.has(keyOf(bucket, p))) : null;
  }

  /** Forgets objects once removed; a grant with nothing left goes. */
  removed(caller: Caller, bucket: string, paths: string[]): void {
    const grant = this.held(caller);
    if (!grant) return;
    for (const p of paths) grant.keys.delete(keyOf(bucket, p));
    if (grant.keys.size === 0) this.grants.delete(String(caller.claims.session_id));
  }

  private held(caller: Caller): Grant | null {
    const sid = caller.claims.session_id;
    if (caller.role !== 'authenticated' || typeof sid !== 'string') return null;
    const grant = this.grants.get(sid);
    return grant && grant.sub === String(caller.claims.sub ?? '') ? grant : null;
  }

  private sweep(): void {
    const now = this.now();
    for (const [sid, g] of this.grants) if (g.exp <= now) this.grants.delete(sid);
  }
}
