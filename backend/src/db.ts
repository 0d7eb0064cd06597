// Running work as an API role: one transaction with the role switched and the
// caller's claims set, so row security sees auth.uid(), auth.role(), auth.jwt().
import type pg from 'pg';
import { API_ROLES, type Caller } from './http.js';
import { ApiError } from './rest/parse.js';

/** `set local role …` for an API role; the name is one of three fixed words, checked here. */
function setRoleSql(role: string): string {
  if (!API_ROLES.has(role)) throw new Error(`not an API role: ${role}`);
  return `set local role ${role}`;
}

/**
 * The settings of each API role (`alter role … set …`), applied to every
 * transaction that switches to the role, as PostgREST applies them when it
 * impersonates one: a role switch inside a session never reads them itself.
 */
let roleSettings: ReadonlyMap<string, ReadonlyMap<string, string>> = new Map();

/** Reads the API roles' settings; database-specific ones win over global ones. */
export async function loadRoleSettings(db: pg.Pool | pg.Client): Promise<Map<string, Map<string, string>>> {
  const r = await db.query(
    `select r.rolname, s.setting
       from pg_db_role_setting d
       join pg_roles r on r.oid = d.setrole
       cross join lateral unnest(d.setconfig) with ordinality s(setting, n)
      where r.rolname = any($1) and d.setdatabase in (0, (select oid from pg_database where datname = current_database()))
      order by r.rolname, d.setdatabase, s.n`,
    [[...API_ROLES]],
  );
  const out = new Map<string, Map<string, string>>();
  for (const row of r.rows as Array<{ rolname: string; setting: string }>) {
    const eq = row.setting.indexOf('=');
    if (eq <= 0) continue;
    if (!out.has(row.rolname)) out.set(row.rolname, new Map());
    out.get(row.rolname)!.set(row.setting.slice(0, eq), row.setting.slice(eq + 1));
  }
  return out;
}

export function useRoleSettings(settings: ReadonlyMap<string, ReadonlyMap<string, string>>): void {
  roleSettings = settings;
}

/** Switches an open transaction of a privileged connection to the caller (no session check). */
export async function setCaller(db: pg.PoolClient | pg.Client, caller: Pick<Caller, 'role' | 'claims'>, extra: Record<string, string> = {}): Promise<void> {
  await setClaims(db, caller, extra, false);
  await db.query(setRoleSql(caller.role));
}

/**
 * Sets the caller's claims for the transaction. For a user token it also tells
 * whether the token's session still exists (false once signed out or revoked).
 */
async function setClaims(
  db: pg.PoolClient | pg.Client,
  caller: Pick<Caller, 'role' | 'claims'>,
  extra: Record<string, string> = {},
  checkSession = true,
): Promise<boolean> {
  const own = roleSettings.get(caller.role) ?? new Map<string, string>();
  const names = ['request.jwt.claims', 'request.jwt.claim.sub', 'request.jwt.claim.role', ...own.keys(), ...Object.keys(extra)];
  const values = [JSON.stringify(caller.claims), String(caller.claims.sub ?? ''), caller.role, ...own.values(), ...Object.values(extra)];
  const params: unknown[] = names.flatMap((n, i) => [n, values[i]]);
  let live = 'true';
  const sid = caller.claims.session_id;
  if (checkSession && typeof sid === 'string') {
    if (!/^[0-9a-f-]{36}$/.test(sid)) return false;
    params.push(sid, String(caller.claims.sub ?? ''));
    live = `exists(select 1 from auth.sessions where id = $${params.length - 1}::uuid and user_id::text = $${params.length})`;
  }
  const r = await db.query(`select ${live} as live, ${names.map((_, i) => `set_config($${2 * i + 1}, $${2 * i + 2}, true)`).join(', ')}`, params);
  return r.rows[0].live === true;
}

/**
 * How a transaction ends: committed or rolled back, then with its result, or
 * with `failure` thrown (a refusal that still keeps what was written, such as
 * a counted wrong guess).
 */
export type TransactionEnd<T> = { commit: boolean } & ({ result: T } | { failure: Error });

/**
 * Runs `work` in one transaction on a connection of `pool`. It ends as `work`
 * says; when `work` throws, it rolls back and the error goes on. A connection
 * that could not even roll back is not reused.
 */
export async function inTransaction<T>(
  pool: pg.Pool,
  work: (db: pg.PoolClient) => Promise<TransactionEnd<T>>,
  begin: 'begin' | 'begin read only' = 'begin',
): Promise<T> {
  const db = await pool.connect();
  let broken = false;
  try {
    await db.query(begin);
    let end: TransactionEnd<T>;
    try {
      end = await work(db);
    } catch (e) {
      await db.query('rollback').catch(() => {
        broken = true;
      });
      throw e;
    }
    await db.query(end.commit ? 'commit' : 'rollback');
    if ('failure' in end) throw end.failure;
    return end.result;
  } finally {
    db.release(broken);
  }
}

/**
 * Runs `work` in a transaction as the caller. It commits when `work` says so,
 * and rolls back when it throws or asks to. A user token whose session ended
 * is refused unless `sessionEnded` allows it (the caller made sure it may).
 */
export async function runAs<T>(
  pool: pg.Pool,
  caller: Pick<Caller, 'role' | 'claims'>,
  readOnly: boolean,
  work: (db: pg.PoolClient) => Promise<{ result: T; commit: boolean }>,
  sessionEnded: 'refuse' | 'allow' = 'refuse',
): Promise<T> {
  try {
    return await inTransaction(
      pool,
      async (db) => {
        // Claims are set and the session checked as authenticator, then the role switches.
        if (!(await setClaims(db, caller, {}, sessionEnded === 'refuse'))) {
          throw new ApiError(401, 'PGRST301', 'JWT session has ended', 'The session of this access token was signed out or revoked.');
        }
        await db.query(setRoleSql(caller.role));
        return work(db);
      },
      readOnly ? 'begin read only' : 'begin',
    );
  } catch (e) {
    throw pgErrorToApi(e, caller.role);
  }
}

interface PgError {
  code?: string;
  message: string;
  detail?: string;
  hint?: string;
}

export function pgErrorToApi(e: unknown, role = 'anon'): Error {
  if (e instanceof ApiError) return e;
  const err = e as PgError;
  if (!err || typeof err.code !== 'string' || !/^[0-9A-Z]{5}$/.test(err.code)) return e as Error;
  const code = err.code;
  let status = 400;
  if (code === '42501') status = role === 'anon' ? 401 : 403;
  else if (code === '23505' || code === '23503' || code === '40001' || code === '40P01') status = 409;
  else if (code === '42883' || code === '42P01') status = 404;
  else if (code.startsWith('08') || code.startsWith('53')) status = 503;
  // A statement cancelled by its time limit (57014) is a plain 500, as PostgREST answers it.
  else if (code === '57014' || code.startsWith('XX') || code.startsWith('58')) status = 500;
  return new ApiError(status, code, err.message, err.detail ?? null, err.hint ?? null);
}
