// /auth/v1: e-mail one-time codes, sessions with rotating refresh tokens, and
// HS256 access tokens. Codes go to a local outbox file, never to the network.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { createHash, randomBytes, randomInt, timingSafeEqual } from 'node:crypto';
import { appendFileSync, existsSync, readFileSync } from 'node:fs';
import type pg from 'pg';
import { inTransaction } from './db.js';
import { signJwt, verifyJwt, JwtError, type Claims } from './jwt.js';
import { readBody, sendJson, apiKeyRole, bearer } from './http.js';
import type { Secrets } from './secrets.js';

export const CODE_TTL_SECONDS = 600;
export const CODE_MAX_ATTEMPTS = 5;
/** Codes sent to one address per minute; with the attempt limit this bounds guessing. */
export const CODES_PER_MINUTE = 10;

export interface AuthOptions {
  pool: pg.Pool;
  secrets: Secrets;
  outboxFile: string;
  issuer: string;
  accessTokenSeconds: number;
  log: (line: string) => void;
}

const VERSION_HEADER = { 'X-Supabase-Api-Version': '2024-01-01' };

class AuthFailure extends Error {
  constructor(
    readonly status: number,
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

function sha256(text: string): string {
  return createHash('sha256').update(text).digest('hex');
}

function fail(res: ServerResponse, e: AuthFailure): void {
  sendJson(res, e.status, { code: e.code, error_code: e.code, msg: e.message, message: e.message }, VERSION_HEADER);
}

interface UserRow {
  id: string;
  aud: string;
  role: string;
  email: string;
  phone: string | null;
  email_confirmed_at: Date | null;
  confirmation_sent_at: Date | null;
  last_sign_in_at: Date | null;
  raw_app_meta_data: Record<string, unknown>;
  raw_user_meta_data: Record<string, unknown>;
  is_anonymous: boolean;
  created_at: Date;
  updated_at: Date;
  banned_until: Date | null;
}

const iso = (d: Date | null) => (d ? d.toISOString() : null);

export function userJson(u: UserRow): Record<string, unknown> {
  const identityData = { email: u.email, email_verified: !!u.email_confirmed_at, phone_verified: false, sub: u.id };
  return {
    id: u.id,
    aud: u.aud,
    role: u.role,
    email: u.email,
    email_confirmed_at: iso(u.email_confirmed_at),
    phone: u.phone ?? '',
    confirmation_sent_at: iso(u.confirmation_sent_at),
    confirmed_at: iso(u.email_confirmed_at),
    last_sign_in_at: iso(u.last_sign_in_at),
    app_metadata: u.raw_app_meta_data,
    user_metadata: { ...identityData, ...u.raw_user_meta_data },
    identities: [
      {
        identity_id: u.id,
        id: u.id,
        user_id: u.id,
        identity_data: identityData,
        provider: 'email',
        last_sign_in_at: iso(u.last_sign_in_at),
        created_at: iso(u.created_at),
        updated_at: iso(u.updated_at),
        email: u.email,
      },
    ],
    created_at: iso(u.created_at),
    updated_at: iso(u.updated_at),
    is_anonymous: u.is_anonymous,
  };
}

export class AuthService {
  constructor(readonly opts: AuthOptions) {}

  accessToken(u: UserRow, sessionId: string): { token: string; exp: number } {
    const now = Math.floor(Date.now() / 1000);
    const exp = now + this.opts.accessTokenSeconds;
    const claims: Claims = {
      iss: this.opts.issuer,
      aud: 'authenticated',
      exp,
      iat: now,
      sub: u.id,
      email: u.email,
      phone: u.phone ?? '',
      app_metadata: u.raw_app_meta_data,
      user_metadata: u.raw_user_meta_data,
      role: 'authenticated',
      aal: 'aal1',
      amr: [{ method: 'otp', timestamp: now }],
      session_id: sessionId,
      is_anonymous: u.is_anonymous,
    };
    return { token: signJwt(claims, this.opts.secrets.jwtSecret), exp };
  }

  private async sessionJson(db: pg.PoolClient, u: UserRow, sessionId: string): Promise<Record<string, unknown>> {
    const refresh = randomBytes(24).toString('base64url');
    await db.query('insert into auth.refresh_tokens (token_hash, session_id, user_id) values ($1, $2, $3)', [sha256(refresh), sessionId, u.id]);
    const { token, exp } = this.accessToken(u, sessionId);
    return { access_token: token, token_type: 'bearer', expires_in: this.opts.accessTokenSeconds, expires_at: exp, refresh_token: refresh, user: userJson(u) };
  }

  async handle(req: IncomingMessage, res: ServerResponse, url: URL, sub: string): Promise<void> {
    try {
      if (sub === 'health' && req.method === 'GET') {
        sendJson(res, 200, { version: 'standin', name: 'auth', description: 'Local stand-in auth service' }, VERSION_HEADER);
        return;
      }
      if (sub === '.well-known/jwks.json') {
        sendJson(res, 200, { keys: [] }, VERSION_HEADER);
        return;
      }
      const key = req.headers.apikey ?? url.searchParams.get('apikey');
      if (typeof key !== 'string' || !apiKeyRole(key, this.opts.secrets)) {
        throw new AuthFailure(401, 'no_authorization', 'Invalid API key');
      }
      if (sub === 'settings' && req.method === 'GET') {
        sendJson(res, 200, { external: { email: true }, disable_signup: false, mailer_autoconfirm: false }, VERSION_HEADER);
        return;
      }
      if (sub === 'otp' && req.method === 'POST') return await this.otp(req, res);
      if (sub === 'verify' && req.method === 'POST') return await this.verify(req, res);
      if (sub === 'token' && req.method === 'POST') return await this.token(req, res, url);
      if (sub === 'user' && req.method === 'GET') return await this.user(req, res);
      if (sub === 'logout' && req.method === 'POST') return await this.logout(req, res, url);
      if (sub === 'outbox' && req.method === 'GET') return await this.outbox(req, res, url, key);
      throw new AuthFailure(404, 'not_found', 'Not found');
    } catch (e) {
      if (e instanceof AuthFailure) return fail(res, e);
      throw e;
    }
  }

  private async json(req: IncomingMessage): Promise<Record<string, unknown>> {
    const raw = await readBody(req, 64 * 1024);
    if (raw.length === 0) return {};
    try {
      const v = JSON.parse(raw.toString('utf8'));
      if (v && typeof v === 'object' && !Array.isArray(v)) return v;
    } catch {
      /* below */
    }
    throw new AuthFailure(400, 'bad_json', 'Could not parse request body as JSON');
  }

  private static email(body: Record<string, unknown>): string {
    const email = typeof body.email === 'string' ? body.email.trim().toLowerCase() : '';
    if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email) || email.length > 254) {
      throw new AuthFailure(400, 'validation_failed', 'Unable to validate email address: invalid format');
    }
    return email;
  }

  private async otp(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const body = await this.json(req);
    const email = AuthService.email(body);
    const createUser = body.create_user !== false;
    const data = body.data && typeof body.data === 'object' && !Array.isArray(body.data) ? body.data : {};
    const code = await inTransaction(this.opts.pool, async (db) => {
      let user = (await db.query('select id from auth.users where email = $1 for update', [email])).rows[0];
      if (!user) {
        if (!createUser) throw new AuthFailure(422, 'otp_disabled', 'Signups not allowed for otp');
        user = (
          await db.query(
            'insert into auth.users (email, raw_user_meta_data) values ($1, $2) on conflict (email) do update set email = excluded.email returning id',
            [email, JSON.stringify(data)],
          )
        ).rows[0];
      }
      const recent = (
        await db.query(`select count(*)::int as n from auth.one_time_codes where user_id = $1 and created_at > now() - interval '1 minute'`, [user.id])
      ).rows[0].n;
      if (recent >= CODES_PER_MINUTE) throw new AuthFailure(429, 'over_email_send_rate_limit', 'email rate limit exceeded');
      // A new code replaces any earlier one.
      await db.query('update auth.one_time_codes set used = true where user_id = $1 and not used', [user.id]);
      const fresh = String(randomInt(0, 1_000_000)).padStart(6, '0');
      await db.query(`insert into auth.one_time_codes (user_id, code_hash, expires_at) values ($1, $2, now() + make_interval(secs => $3))`, [
        user.id,
        sha256(`${user.id}:${fresh}`),
        CODE_TTL_SECONDS,
      ]);
      await db.query('update auth.users set confirmation_sent_at = now() where id = $1', [user.id]);
      return { commit: true, result: fresh };
    });
    const entry = { to: email, subject: 'Your sign-in code', code, sent_at: new Date().toISOString(), expires_in: CODE_TTL_SECONDS };
    appendFileSync(this.opts.outboxFile, JSON.stringify(entry) + '\n', { mode: 0o600 });
    this.opts.log(`[outbox] sign-in code for ${email}: ${code}`);
    sendJson(res, 200, {}, VERSION_HEADER);
  }

  private async verify(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const body = await this.json(req);
    const type = String(body.type ?? 'email');
    if (!['email', 'magiclink', 'signup'].includes(type)) throw new AuthFailure(400, 'validation_failed', `Unsupported verification type ${type}`);
    const email = AuthService.email(body);
    const token = typeof body.token === 'string' ? body.token.trim() : '';
    const expired = new AuthFailure(403, 'otp_expired', 'Token has expired or is invalid');
    const json = await inTransaction(this.opts.pool, async (db) => {
      const user = (await db.query('select * from auth.users where email = $1', [email])).rows[0] as UserRow | undefined;
      if (!user) return { commit: false, failure: expired };
      const row = (
        await db.query(
          `select id, code_hash, attempts from auth.one_time_codes
          where user_id = $1 and not used and expires_at > now() order by id desc limit 1 for update`,
          [user.id],
        )
      ).rows[0];
      if (!row) return { commit: false, failure: expired };
      if (user.banned_until && new Date(user.banned_until) > new Date()) {
        return { commit: false, failure: new AuthFailure(403, 'user_banned', 'User is banned') };
      }
      const given = Buffer.from(sha256(`${user.id}:${token}`), 'hex');
      const want = Buffer.from(row.code_hash, 'hex');
      if (!/^\d{6}$/.test(token) || !timingSafeEqual(given, want)) {
        // Each wrong guess counts; the code dies after a few.
        await db.query('update auth.one_time_codes set attempts = attempts + 1, used = (attempts + 1 >= $2) where id = $1', [row.id, CODE_MAX_ATTEMPTS]);
        return { commit: true, failure: expired };
      }
      await db.query('update auth.one_time_codes set used = true where id = $1', [row.id]);
      const updated = (
        await db.query(
          `update auth.users set email_confirmed_at = coalesce(email_confirmed_at, now()), last_sign_in_at = now(), updated_at = now()
          where id = $1 returning *`,
          [user.id],
        )
      ).rows[0] as UserRow;
      const session = (await db.query('insert into auth.sessions (user_id) values ($1) returning id', [user.id])).rows[0];
      return { commit: true, result: await this.sessionJson(db, updated, session.id) };
    });
    sendJson(res, 200, json, VERSION_HEADER);
  }

  private async token(req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
    const grant = url.searchParams.get('grant_type');
    if (grant !== 'refresh_token') throw new AuthFailure(400, 'unsupported_grant_type', `Unsupported grant type ${grant ?? ''}`.trim());
    const body = await this.json(req);
    const token = typeof body.refresh_token === 'string' ? body.refresh_token : '';
    const json = await inTransaction(this.opts.pool, async (db) => {
      const row = (
        await db.query(
          `select r.id, r.revoked, r.session_id, r.user_id from auth.refresh_tokens r
          join auth.sessions s on s.id = r.session_id where r.token_hash = $1 for update of r`,
          [sha256(token)],
        )
      ).rows[0];
      if (!row) {
        return { commit: false, failure: new AuthFailure(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found') };
      }
      if (row.revoked) {
        // A rotated token came back: treat the session as stolen and end it.
        await db.query('delete from auth.sessions where id = $1', [row.session_id]);
        return { commit: true, failure: new AuthFailure(400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used') };
      }
      const banned = (await db.query('select banned_until > now() as b from auth.users where id = $1', [row.user_id])).rows[0]?.b;
      if (banned) return { commit: false, failure: new AuthFailure(403, 'user_banned', 'User is banned') };
      await db.query('update auth.refresh_tokens set revoked = true where id = $1', [row.id]);
      await db.query('update auth.sessions set updated_at = now() where id = $1', [row.session_id]);
      const user = (await db.query('select * from auth.users where id = $1', [row.user_id])).rows[0] as UserRow;
      return { commit: true, result: await this.sessionJson(db, user, row.session_id) };
    });
    sendJson(res, 200, json, VERSION_HEADER);
  }

  /** The user and session behind a user access token; throws an AuthFailure otherwise. */
  async sessionOf(req: IncomingMessage): Promise<{ user: UserRow; sessionId: string }> {
    const token = bearer(req);
    if (!token) throw new AuthFailure(401, 'no_authorization', 'This endpoint requires a Bearer token');
    let claims: Claims;
    try {
      claims = verifyJwt(token, this.opts.secrets.jwtSecret);
    } catch (e) {
      const expired = e instanceof JwtError && e.expired;
      throw new AuthFailure(
        403,
        'bad_jwt',
        expired
          ? 'invalid JWT: unable to parse or verify signature, token has invalid claims: token is expired'
          : 'invalid JWT: unable to parse or verify signature',
      );
    }
    if (claims.role !== 'authenticated' || typeof claims.sub !== 'string' || typeof claims.session_id !== 'string') {
      throw new AuthFailure(403, 'bad_jwt', 'invalid claim: missing sub claim');
    }
    const r = await this.opts.pool.query(`select u.* from auth.sessions s join auth.users u on u.id = s.user_id where s.id = $1 and s.user_id = $2`, [
      claims.session_id,
      claims.sub,
    ]);
    if (!r.rows[0]) throw new AuthFailure(403, 'session_not_found', 'Session from session_id claim in JWT does not exist');
    return { user: r.rows[0] as UserRow, sessionId: claims.session_id };
  }

  private async user(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const { user } = await this.sessionOf(req);
    sendJson(res, 200, userJson(user), VERSION_HEADER);
  }

  private async logout(req: IncomingMessage, res: ServerResponse, url: URL): Promise<void> {
    await readBody(req, 64 * 1024);
    const { user, sessionId } = await this.sessionOf(req);
    const scope = url.searchParams.get('scope') ?? 'global';
    if (scope === 'global') await this.opts.pool.query('delete from auth.sessions where user_id = $1', [user.id]);
    else if (scope === 'local') await this.opts.pool.query('delete from auth.sessions where id = $1', [sessionId]);
    else if (scope === 'others') await this.opts.pool.query('delete from auth.sessions where user_id = $1 and id <> $2', [user.id, sessionId]);
    else throw new AuthFailure(400, 'validation_failed', 'Unsupported logout scope');
    res.writeHead(204, VERSION_HEADER);
    res.end();
  }

  /** Development only: the codes "sent" to one address. Needs the secret (service) key. */
  private async outbox(req: IncomingMessage, res: ServerResponse, url: URL, key: string): Promise<void> {
    const token = bearer(req) ?? key;
    if (apiKeyRole(token, this.opts.secrets) !== 'service_role') {
      throw new AuthFailure(403, 'not_admin', 'The outbox needs the service role key');
    }
    const email = (url.searchParams.get('email') ?? '').toLowerCase();
    const lines = existsSync(this.opts.outboxFile) ? readFileSync(this.opts.outboxFile, 'utf8').split('\n').filter(Boolean) : [];
    const entries = lines.map((l) => JSON.parse(l)).filter((m) => !email || m.to === email);
    sendJson(res, 200, entries, VERSION_HEADER);
  }
}
