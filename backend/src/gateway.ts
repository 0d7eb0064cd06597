// The gateway: one HTTP server on loopback that routes /auth/v1, /rest/v1,
// /storage/v1 and /realtime/v1 to their services.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { join } from 'node:path';
import pg from 'pg';
import { AuthService } from './auth.js';
import { Catalog } from './catalog.js';
import {
  answerPreflight,
  applyCors,
  apiKeyOf,
  apiKeyRole,
  bearer,
  callerFromToken,
  answerOversizedHead,
  requestLineTooLong,
  AuthError,
  HttpError,
  sendJson,
  type Caller,
} from './http.js';
import { handleRest } from './rest/handler.js';
import { ApiError } from './rest/parse.js';
import { loadRoleSettings, pgErrorToApi, useRoleSettings } from './db.js';
import type { Secrets } from './secrets.js';
import { Realtime } from './realtime.js';
import { AccountRemovals, storageObjectsOf } from './removals.js';
import { StorageService } from './storage.js';

export interface GatewayOptions {
  dataDir: string;
  secrets: Secrets;
  adminConfig: pg.PoolConfig;
  authenticatorConfig: pg.PoolConfig;
  host: string;
  port: number;
  accessTokenSeconds?: number;
  schemas?: string[];
  /** At most this many rows per REST response (0: no cap), as a hosted project's `db-max-rows`. */
  maxRows?: number;
  /** How often private channels' rights are checked again (seconds; 0 for never). */
  rightsSeconds?: number;
  log?: (line: string) => void;
}

// Hand back int8 and numeric as text so nothing loses precision on the way.
pg.types.setTypeParser(20, (v) => v);

export class Gateway {
  readonly server: Server;
  readonly admin: pg.Pool;
  readonly api: pg.Pool;
  private catalog = new Catalog();
  private readonly removals = new AccountRemovals();
  private listener: pg.Client | null = null;
  auth!: AuthService;
  realtime!: Realtime;
  storage!: StorageService;
  url = '';
  private readonly schemas: string[];
  private readonly log: (line: string) => void;

  constructor(readonly opts: GatewayOptions) {
    this.schemas = opts.schemas ?? ['public'];
    this.log = opts.log ?? ((l) => console.log(l));
    this.admin = new pg.Pool({ ...opts.adminConfig, max: 6 });
    this.api = new pg.Pool({ ...opts.authenticatorConfig, max: 12 });
    // Node's own limit on the request head (16 KiB by default) would cut the
    // connection before a long request line could be answered with a 414 the
    // client can read; the head may be far longer, and the line is judged in route().
    this.server = createServer({ maxHeaderSize: 256 * 1024 }, (req, res) => {
      this.route(req, res).catch((e) => this.fail(req, res, e));
    });
    this.server.on('clientError', answerOversizedHead);
    this.server.keepAliveTimeout = 30_000;
  }

  async reloadCatalog(): Promise<void> {
    this.catalog = await Catalog.load(this.admin, this.schemas);
    useRoleSettings(await loadRoleSettings(this.admin));
  }

  async start(): Promise<void> {
    await this.reloadCatalog();
    this.listener = new pg.Client(this.opts.adminConfig);
    await this.listener.connect();
    this.listener.on('notification', (n) => {
      if (n.channel === 'pgrst') this.reloadCatalog().catch((e) => this.log(`catalog reload failed: ${e.message}`));
    });
    this.listener.on('error', (e) => this.log(`listener: ${e.message}`));
    await this.listener.query('listen pgrst');
    await new Promise<void>((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(this.opts.port, this.opts.host, () => resolve());
    });
    const addr = this.server.address();
    const port = typeof addr === 'object' && addr ? addr.port : this.opts.port;
    this.url = `http://${this.opts.host}:${port}`;
    this.auth = new AuthService({
      pool: this.admin,
      secrets: this.opts.secrets,
      outboxFile: join(this.opts.dataDir, 'outbox.jsonl'),
      issuer: `${this.url}/auth/v1`,
      accessTokenSeconds: this.opts.accessTokenSeconds ?? 3600,
      log: this.log,
    });
    this.storage = new StorageService({
      pool: this.api,
      admin: this.admin,
      secrets: this.opts.secrets,
      root: join(this.opts.dataDir, 'storage'),
      removals: this.removals,
    });
    this.realtime = new Realtime({
      server: this.server,
      admin: this.admin,
      api: this.api,
      secrets: this.opts.secrets,
      adminConfig: this.opts.adminConfig,
      catalog: () => this.catalog,
      log: this.log,
      rightsSeconds: this.opts.rightsSeconds,
    });
    await this.realtime.start();
  }

  async stop(): Promise<void> {
    await this.realtime?.stop();
    await new Promise<void>((resolve) => {
      this.server.close(() => resolve());
      this.server.closeAllConnections();
    });
    await this.listener?.end().catch(() => undefined);
    await this.api.end();
    await this.admin.end();
  }

  /** The caller of a REST / storage request; throws on a bad key or token. */
  callerOf(req: IncomingMessage, url: URL): Caller {
    const key = apiKeyOf(req, url);
    const token = bearer(req);
    if (!key && !token) throw new HttpError(401, { message: 'No API key found in request', hint: 'No `apikey` request header or url param was found.' });
    if (key && !apiKeyRole(key, this.opts.secrets))
      throw new HttpError(401, { message: 'Invalid API key', hint: 'Double check your Supabase `anon` or `service_role` API key.' });
    return callerFromToken(token ?? key!, this.opts.secrets);
  }

  private async route(req: IncomingMessage, res: ServerResponse): Promise<void> {
    if (requestLineTooLong(req)) {
      applyCors(req, res);
      return sendJson(res, 414, { message: 'URI too long' }, { Connection: 'close' });
    }
    if (req.method === 'OPTIONS') return answerPreflight(req, res);
    applyCors(req, res);
    const url = new URL(req.url ?? '/', 'http://localhost');
    const path = url.pathname;
    const m = /^\/(auth|rest|storage|realtime)\/v1\/?(.*)$/.exec(path);
    if (!m) {
      if (path === '/' || path === '/health') return sendJson(res, 200, { status: 'ok' });
      return sendJson(res, 404, { message: 'no route matched' });
    }
    const [, service, sub] = m;
    if (service === 'auth') return this.auth.handle(req, res, url, sub);
    if (service === 'storage') return this.storage.handle(req, res, url, sub, () => this.callerOf(req, url));
    if (service === 'realtime') return this.realtime.handleHttp(req, res, url, sub, () => this.callerOf(req, url));
    let caller: Caller;
    try {
      caller = this.callerOf(req, url);
    } catch (e) {
      if (e instanceof AuthError) {
        throw new ApiError(401, e.expired ? 'PGRST301' : 'PGRST303', e.message);
      }
      throw e;
    }
    return handleRest(req, res, url, sub, caller, {
      pool: this.api,
      catalog: () => this.catalog,
      schemas: this.schemas,
      maxRows: this.opts.maxRows ?? 1000,
      afterRpc: (c, body) => this.noteDeletedAccount(c, body),
    });
  }

  /**
   * A function that deleted its caller's own account and returned storage
   * objects leaves those objects removable with the caller's token.
   */
  private async noteDeletedAccount(caller: Caller, body: string | null): Promise<void> {
    if (caller.role !== 'authenticated') return;
    const objects = storageObjectsOf(body);
    if (!objects) return;
    const r = await this.admin.query('select not exists (select 1 from auth.users where id::text = $1) as gone', [String(caller.claims.sub ?? '')]);
    if (r.rows[0].gone) this.removals.grant(caller, objects);
  }

  private fail(req: IncomingMessage, res: ServerResponse, e: unknown): void {
    if (res.headersSent) {
      res.destroy();
      return;
    }
    if (e instanceof HttpError) return sendJson(res, e.status, e.body, e.headers);
    const err = pgErrorToApi(e);
    if (err instanceof ApiError) {
      const headers: Record<string, string> = {};
      if (err.status === 401) headers['WWW-Authenticate'] = `Bearer error="invalid_token", error_description="${err.message.replace(/"/g, '')}"`;
      return sendJson(res, err.status, err.body(), headers);
    }
    if (e instanceof AuthError) return sendJson(res, 401, { code: 'PGRST301', details: null, hint: null, message: e.message });
    this.log(`internal error on ${req.method} ${req.url?.split('?')[0]}: ${(e as Error).stack ?? e}`);
    sendJson(res, 500, { code: 'XX000', details: null, hint: null, message: 'Internal server error' });
  }
}
