// /realtime/v1: the Phoenix channel protocol (vsn 1.0.0 JSON objects and
// 2.0.0 JSON arrays plus binary broadcast frames) with table changes checked
// against each subscriber's row security, broadcast (from clients and from the
// database) and presence.
import type { IncomingMessage, Server, ServerResponse } from 'node:http';
import { randomUUID } from 'node:crypto';
import type { Duplex } from 'node:stream';
import pg from 'pg';
import { WebSocketServer, WebSocket, type RawData } from 'ws';
import type { Catalog } from './catalog.js';
import { apiKeyRole, callerFromToken, readBody, refuseLongRequestLine, requestLineTooLong, sendJson, HttpError, type Caller } from './http.js';
import type { Secrets } from './secrets.js';
import { inTransaction, setCaller } from './db.js';
import {
  bindingMatches,
  broadcastPayload,
  changeData,
  changedRow,
  changePayloadJson,
  decodeBinary,
  decodeText,
  encodeBinaryBroadcast,
  encodePrepared,
  encodeText,
  httpBroadcastRoute,
  parseBinding,
  parseHttpBroadcast,
  readAccessToken,
  readBroadcastPush,
  readJoin,
  readPresencePush,
  trackedMeta,
  type BindingRequest,
  type Change,
  type Json,
  type Message,
  type Vsn,
} from './realtime_wire.js';

export interface RealtimeOptions {
  /**
   * How often every private channel's rights are checked again, in seconds
   * (0: only at join and at a new access token, as a hosted project caches
   * them): someone who left a conversation stops hearing its topics then.
   */
  rightsSeconds?: number;
  server: Server;
  admin: pg.Pool;
  api: pg.Pool;
  secrets: Secrets;
  adminConfig: pg.PoolConfig;
  catalog: () => Catalog;
  log: (line: string) => void;
}

interface Binding extends BindingRequest {
  id: number;
}

interface Channel {
  conn: Connection;
  topic: string;
  joinRef: string | null;
  caller: Caller;
  bindings: Binding[];
  self: boolean;
  ack: boolean;
  presenceKey: string;
  presenceEnabled: boolean;
  isPrivate: boolean;
  /** Where the channel meets others: its topic, public and private channels kept apart. */
  room: string;
  canRead: boolean;
  canWriteBroadcast: boolean;
  canWritePresence: boolean;
  /** The meta this channel currently tracks, with its phx_ref. */
  meta: Record<string, Json> | null;
}

let bindingIds = 1000;
let refCounter = 0;
const nextRef = () => `F${Date.now().toString(36)}${(refCounter++).toString(36)}`;

/**
 * Public and private channels of the same topic never meet: a public join
 * needs no authorisation, so it must not hear or reach the members of a
 * private channel that the realtime.messages policies guard.
 */
const roomOf = (topic: string, isPrivate: boolean) => `${isPrivate ? 'private' : 'public'}|${topic}`;

class Connection {
  channels = new Map<string, Channel>();
  lastSeen = Date.now();
  constructor(
    readonly ws: WebSocket,
    readonly vsn: Vsn,
    readonly apiKey: string,
  ) {}

  send(joinRef: string | null, ref: string | null, topic: string, event: string, payload: Json): void {
    if (this.ws.readyState === WebSocket.OPEN) this.ws.send(encodeText(this.vsn, joinRef, ref, topic, event, payload));
  }

  /** Sends a message whose payload is already JSON text (shared by many receivers). */
  sendPrepared(joinRef: string | null, topic: string, event: string, payloadJson: string): void {
    if (this.ws.readyState === WebSocket.OPEN) this.ws.send(encodePrepared(this.vsn, joinRef, topic, event, payloadJson));
  }

  sendBinaryBroadcast(topic: string, event: string, payload: Buffer): void {
    if (this.ws.readyState === WebSocket.OPEN) this.ws.send(encodeBinaryBroadcast(topic, event, payload));
  }

  reply(m: Message, status: 'ok' | 'error', response: Json): void {
    this.send(m.joinRef, m.ref, m.topic, 'phx_reply', { status, response });
  }
}

/** Committed broadcasts taken off realtime.messages per query. */
const BROADCAST_BATCH = 2000;

/** A row of realtime.messages as the gateway takes it off the table. */
interface StoredBroadcast {
  id: string;
  topic: string | null;
  event: string | null;
  private: boolean;
  /** The payload as JSON text, passed on unparsed. */
  payload: string | null;
}

export class Realtime {
  private wss = new WebSocketServer({ noServer: true, maxPayload: 4 * 1024 * 1024 });
  private conns = new Set<Connection>();
  /** Joined channels by room (topic and private flag): what a delivery looks up. */
  private topics = new Map<string, Set<Channel>>();
  /** The channels with table-change bindings, the only ones a change is matched against. */
  private changeChannels = new Set<Channel>();
  private listener: pg.Client | null = null;
  private dirty = false;
  private draining: Promise<void> | null = null;
  private broadcastsDirty = false;
  private broadcastDrain: Promise<void> | null = null;
  private sweeper: NodeJS.Timeout | null = null;
  private rightsTimer: NodeJS.Timeout | null = null;
  private recheck: Promise<void> | null = null;

  constructor(readonly opts: RealtimeOptions) {
    opts.server.on('upgrade', (req, socket, head) => this.upgrade(req, socket, head));
  }

  async start(): Promise<void> {
    this.listener = new pg.Client(this.opts.adminConfig);
    await this.listener.connect();
    this.listener.on('notification', (n) => {
      if (n.channel === 'realtime_changes') {
        this.dirty = true;
        this.draining ??= this.drain()
          .catch((e) => this.opts.log(`realtime: ${e.message}`))
          .finally(() => {
            this.draining = null;
          });
      } else if (n.channel === 'realtime_messages') {
        this.wakeBroadcasts();
      }
    });
    this.listener.on('error', (e) => this.opts.log(`realtime listener: ${e.message}`));
    await this.listener.query('listen realtime_changes');
    await this.listener.query('listen realtime_messages');
    // Anything queued before we listened is stale.
    await this.opts.admin.query('delete from realtime_capture.changes');
    // Broadcasts committed while nobody could be joined go to nobody, and off the table.
    this.wakeBroadcasts();
    this.sweeper = setInterval(() => {
      const cutoff = Date.now() - 75_000;
      for (const c of this.conns) if (c.lastSeen < cutoff) c.ws.terminate();
    }, 15_000);
    const every = this.opts.rightsSeconds ?? 0;
    if (every > 0) {
      this.rightsTimer = setInterval(() => {
        this.recheck ??= this.recheckRights()
          .catch((e) => this.opts.log(`realtime rights: ${(e as Error).message}`))
          .finally(() => {
            this.recheck = null;
          });
      }, every * 1000);
    }
  }

  /**
   * Checks every private channel's rights again: one that may no longer read
   * its topic is told so and closed, as a channel whose token ran out; the
   * rights to send follow the policies as they are now.
   */
  private async recheckRights(): Promise<void> {
    const joined = [...this.conns].flatMap((c) => [...c.channels.values()].filter((ch) => ch.isPrivate));
    for (const ch of joined) {
      if (ch.conn.channels.get(ch.topic) !== ch) continue;
      const rights = await this.authorize(ch.caller, ch.topic.slice('realtime:'.length));
      if (ch.conn.channels.get(ch.topic) !== ch) continue;
      Object.assign(ch, rights);
      if (rights.canRead) continue;
      ch.conn.send(ch.joinRef, null, ch.topic, 'system', {
        message: 'Unauthorized: You do not have permissions to read from this Channel topic any more',
        status: 'error',
        extension: 'system',
        channel: ch.topic.slice(9),
      });
      ch.conn.channels.delete(ch.topic);
      this.removeChannel(ch);
      ch.conn.send(ch.joinRef, null, ch.topic, 'phx_close', {});
    }
  }

  async stop(): Promise<void> {
    if (this.sweeper) clearInterval(this.sweeper);
    if (this.rightsTimer) clearInterval(this.rightsTimer);
    await this.recheck;
    for (const c of this.conns) c.ws.terminate();
    this.wss.close();
    await this.draining;
    await this.broadcastDrain;
    await this.listener?.end().catch(() => undefined);
  }

  private upgrade(req: IncomingMessage, socket: Duplex, head: Buffer): void {
    if (requestLineTooLong(req)) return refuseLongRequestLine(socket);
    const url = new URL(req.url ?? '/', 'http://localhost');
    if (url.pathname !== '/realtime/v1/websocket' && url.pathname !== '/realtime/v1/websocket/') {
      socket.destroy();
      return;
    }
    const key = url.searchParams.get('apikey') ?? '';
    if (!apiKeyRole(key, this.opts.secrets)) {
      socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
      return;
    }
    const vsn = url.searchParams.get('vsn') === '2.0.0' ? '2.0.0' : '1.0.0';
    this.wss.handleUpgrade(req, socket, head, (ws) => {
      const conn = new Connection(ws, vsn, key);
      this.conns.add(conn);
      ws.on('message', (data: RawData, isBinary: boolean) => {
        conn.lastSeen = Date.now();
        const buf = Array.isArray(data) ? Buffer.concat(data) : Buffer.from(data as ArrayBuffer);
        const m = isBinary ? decodeBinary(buf) : decodeText(buf.toString('utf8'), vsn);
        if (!m) return;
        this.onMessage(conn, m).catch((e) => this.opts.log(`realtime message: ${(e as Error).message}`));
      });
      ws.on('close', () => this.closeConn(conn));
      ws.on('error', () => ws.terminate());
    });
  }

  private closeConn(conn: Connection): void {
    this.conns.delete(conn);
    for (const ch of conn.channels.values()) this.removeChannel(ch);
    conn.channels.clear();
  }

  private removeChannel(ch: Channel): void {
    this.changeChannels.delete(ch);
    const set = this.topics.get(ch.room);
    set?.delete(ch);
    if (set && set.size === 0) this.topics.delete(ch.room);
    if (ch.meta) this.presenceDiff(ch.room, {}, { [ch.presenceKey]: { metas: [ch.meta] } });
  }

  private async onMessage(conn: Connection, m: Message): Promise<void> {
    if (m.topic === 'phoenix' && m.event === 'heartbeat') return conn.reply(m, 'ok', {});
    const ch = conn.channels.get(m.topic);
    switch (m.event) {
      case 'phx_join':
        return this.join(conn, m);
      case 'phx_leave':
        if (ch) {
          conn.channels.delete(m.topic);
          this.removeChannel(ch);
        }
        conn.reply(m, 'ok', {});
        conn.send(m.joinRef, null, m.topic, 'phx_close', {});
        return;
      case 'access_token':
        return this.accessToken(conn, ch, m);
      case 'broadcast':
        return this.broadcastFrom(ch, m);
      case 'presence':
        return this.presence(conn, ch, m);
      default:
        if (m.ref) conn.reply(m, 'error', { reason: `unknown event ${m.event}` });
    }
  }

  private async join(conn: Connection, m: Message): Promise<void> {
    const request = readJoin(m.payload);
    let caller: Caller;
    try {
      caller = callerFromToken(request.accessToken ?? conn.apiKey, this.opts.secrets);
    } catch (e) {
      return conn.reply(m, 'error', { reason: `Invalid token: ${(e as Error).message}` });
    }
    if (!(await this.sessionLive(caller))) return conn.reply(m, 'error', { reason: 'Invalid token: the session has ended' });
    if (!m.topic.startsWith('realtime:')) return conn.reply(m, 'error', { reason: 'Topic must start with realtime:' });
    const bindings: Binding[] = [];
    const echo: Json[] = [];
    const catalog = this.opts.catalog();
    try {
      for (const b of request.postgresChanges) {
        const { event, schema, table, filter } = parseBinding(b);
        if (table) {
          const rel = catalog.relation(schema, table);
          if (!rel) throw new Error(`table ${schema}.${table} does not exist`);
          if (filter && !rel.columns.has(filter.column)) throw new Error(`column ${filter.column} does not exist on ${table}`);
        }
        const id = bindingIds++;
        bindings.push({ id, event, schema, table, filter });
        echo.push({ ...(b as Record<string, Json>), id });
      }
    } catch (e) {
      return conn.reply(m, 'error', { reason: `Unable to subscribe to changes with given parameters: ${(e as Error).message}` });
    }
    const isPrivate = request.isPrivate;
    const ch: Channel = {
      conn,
      topic: m.topic,
      joinRef: m.joinRef ?? m.ref,
      caller,
      bindings,
      self: request.self,
      ack: request.ack,
      presenceKey: request.presenceKey ?? randomUUID(),
      presenceEnabled: request.presenceEnabled,
      isPrivate,
      room: roomOf(m.topic, isPrivate),
      canRead: true,
      canWriteBroadcast: true,
      canWritePresence: true,
      meta: null,
    };
    if (isPrivate) {
      if (caller.role === 'anon') return conn.reply(m, 'error', { reason: 'Unauthorized: private channels need a signed-in user' });
      Object.assign(ch, await this.authorize(caller, m.topic.slice('realtime:'.length)));
      if (!ch.canRead) {
        return conn.reply(m, 'error', { reason: `Unauthorized: You do not have permissions to read from this Channel topic: ${m.topic.slice(9)}` });
      }
    }
    const old = conn.channels.get(m.topic);
    if (old) this.removeChannel(old);
    conn.channels.set(m.topic, ch);
    let set = this.topics.get(ch.room);
    if (!set) this.topics.set(ch.room, (set = new Set()));
    set.add(ch);
    if (bindings.length) this.changeChannels.add(ch);
    conn.reply(m, 'ok', { postgres_changes: echo });
    if (ch.presenceEnabled) conn.send(ch.joinRef, null, ch.topic, 'presence_state', this.presenceState(ch.room));
    if (bindings.length) {
      conn.send(ch.joinRef, null, ch.topic, 'system', {
        message: 'Subscribed to PostgreSQL',
        status: 'ok',
        extension: 'postgres_changes',
        channel: ch.topic.slice(9),
      });
    }
  }

  /** False for a user token whose session was signed out or revoked. */
  private async sessionLive(caller: Caller): Promise<boolean> {
    const sid = caller.claims.session_id;
    if (typeof sid !== 'string') return true;
    if (!/^[0-9a-f-]{36}$/.test(sid)) return false;
    const r = await this.opts.admin.query('select 1 from auth.sessions where id = $1::uuid and user_id::text = $2', [sid, String(caller.claims.sub ?? '')]);
    return (r.rowCount ?? 0) > 0;
  }

  /** Private channels: the select and insert policies of realtime.messages decide. */
  private async authorize(caller: Caller, subtopic: string): Promise<Pick<Channel, 'canRead' | 'canWriteBroadcast' | 'canWritePresence'>> {
    try {
      // The probe rows only try the policies; they are always rolled back.
      return await inTransaction(this.opts.admin, async (db) => {
        const ids = (
          await db.query(`insert into realtime.messages (topic, extension, private) values ($1, 'broadcast', true), ($1, 'presence', true) returning id`, [
            subtopic,
          ])
        ).rows.map((r) => r.id);
        await setCaller(db, caller, { 'realtime.topic': subtopic });
        const canRead = (await db.query('select exists(select 1 from realtime.messages where id = any($1)) as ok', [ids])).rows[0].ok as boolean;
        const tryInsert = async (extension: string) => {
          await db.query('savepoint w');
          try {
            await db.query(`insert into realtime.messages (topic, extension, private) values ($1, $2, true)`, [subtopic, extension]);
            await db.query('release savepoint w');
            return true;
          } catch {
            await db.query('rollback to savepoint w');
            return false;
          }
        };
        const canWriteBroadcast = await tryInsert('broadcast');
        const canWritePresence = await tryInsert('presence');
        return { commit: false, result: { canRead, canWriteBroadcast, canWritePresence } };
      });
    } catch (e) {
      this.opts.log(`realtime authorization failed: ${(e as Error).message}`);
      return { canRead: false, canWriteBroadcast: false, canWritePresence: false };
    }
  }

  private async accessToken(conn: Connection, ch: Channel | undefined, m: Message): Promise<void> {
    if (!ch) return;
    try {
      const next = callerFromToken(readAccessToken(m.payload) ?? conn.apiKey, this.opts.secrets);
      if (!(await this.sessionLive(next))) throw new Error('the session has ended');
      ch.caller = next;
      if (ch.isPrivate) Object.assign(ch, await this.authorize(ch.caller, ch.topic.slice(9)));
    } catch (e) {
      conn.send(ch.joinRef, null, ch.topic, 'system', {
        message: `Invalid token: ${(e as Error).message}`,
        status: 'error',
        extension: 'system',
        channel: ch.topic.slice(9),
      });
      conn.channels.delete(ch.topic);
      this.removeChannel(ch);
      conn.send(ch.joinRef, null, ch.topic, 'phx_close', {});
    }
  }

  /** A channel whose access token ran out is told so and closed. */
  private expire(ch: Channel): void {
    if (ch.conn.channels.get(ch.topic) !== ch) return;
    ch.conn.send(ch.joinRef, null, ch.topic, 'system', { message: 'Token has expired', status: 'error', extension: 'system', channel: ch.topic.slice(9) });
    ch.conn.channels.delete(ch.topic);
    this.removeChannel(ch);
    ch.conn.send(ch.joinRef, null, ch.topic, 'phx_close', {});
  }

  private broadcastFrom(ch: Channel | undefined, m: Message): void {
    if (!ch) return;
    if (ch.isPrivate && !ch.canWriteBroadcast) {
      if (m.ref) ch.conn.reply(m, 'error', { reason: 'Unauthorized: You do not have permissions to write to this Channel topic' });
      return;
    }
    const push = readBroadcastPush(m.payload);
    this.deliverBroadcast(ch.room, push.event, push.payload, ch, push.binary);
    if (ch.ack && m.ref) ch.conn.reply(m, 'ok', {});
  }

  private deliverBroadcast(room: string, event: string, payload: Json | Buffer, from: Channel | null, binary: boolean): void {
    const now = Date.now() / 1000;
    for (const other of [...(this.topics.get(room) ?? [])]) {
      const topic = other.topic;
      if (other === from && !from.self) continue;
      if (typeof other.caller.claims.exp === 'number' && other.caller.claims.exp <= now) {
        this.expire(other);
        continue;
      }
      if (other.isPrivate && !other.canRead) continue;
      if (binary && other.conn.vsn === '2.0.0') {
        other.conn.sendBinaryBroadcast(topic, event, payload as unknown as Buffer);
      } else {
        other.conn.send(other.joinRef, null, topic, 'broadcast', broadcastPayload(event, payload));
      }
    }
  }

  private presenceState(room: string): Json {
    const state: Record<string, { metas: Json[] }> = {};
    for (const ch of this.topics.get(room) ?? []) {
      if (!ch.meta) continue;
      (state[ch.presenceKey] ??= { metas: [] }).metas.push(ch.meta);
    }
    return state as Json;
  }

  private presenceDiff(room: string, joins: Record<string, { metas: Json[] }>, leaves: Record<string, { metas: Json[] }>): void {
    for (const ch of this.topics.get(room) ?? []) {
      if (ch.isPrivate && !ch.canRead) continue;
      ch.conn.send(ch.joinRef, null, ch.topic, 'presence_diff', { joins, leaves } as Json);
    }
  }

  private presence(conn: Connection, ch: Channel | undefined, m: Message): void {
    if (!ch) return conn.reply(m, 'error', { reason: 'not joined' });
    if (ch.isPrivate && !ch.canWritePresence) {
      return conn.reply(m, 'error', { reason: 'Unauthorized: You do not have permissions to track presence on this Channel topic' });
    }
    const push = readPresencePush(m.payload);
    if (push.event === 'track') {
      const prev = ch.meta;
      ch.meta = trackedMeta(push.fields, nextRef(), prev);
      this.presenceDiff(ch.room, { [ch.presenceKey]: { metas: [ch.meta] } }, prev ? { [ch.presenceKey]: { metas: [prev] } } : {});
    } else if (push.event === 'untrack') {
      const prev = ch.meta;
      ch.meta = null;
      if (prev) this.presenceDiff(ch.room, {}, { [ch.presenceKey]: { metas: [prev] } });
    }
    conn.reply(m, 'ok', {});
  }

  /** POST /realtime/v1/api/broadcast: the HTTP fallback of channel.send(). */
  async handleHttp(req: IncomingMessage, res: ServerResponse, url: URL, sub: string, callerOf: () => Caller): Promise<void> {
    const caller = callerOf();
    const route = httpBroadcastRoute(req.method, sub);
    if (!route) throw new HttpError(404, { message: 'Not found' });
    if (route === 'invalid') throw new HttpError(400, { message: 'invalid topic or event in the path' });
    const raw = await readBody(req, 1024 * 1024);
    const request = parseHttpBroadcast(route, raw.toString('utf8'));
    if ('error' in request) throw new HttpError(400, { message: request.error });
    for (const msg of request.messages) {
      const topic = `realtime:${msg.topic}`;
      if (msg.private) {
        const rights = await this.authorize(caller, msg.topic);
        if (!rights.canWriteBroadcast) throw new HttpError(403, { message: 'Unauthorized' });
      }
      this.deliverBroadcast(roomOf(topic, msg.private), msg.event, msg.payload, null, false);
    }
    sendJson(res, 202, {});
  }

  // ---------------------------------------------------------------- broadcast from the database

  private wakeBroadcasts(): void {
    this.broadcastsDirty = true;
    this.broadcastDrain ??= this.drainBroadcasts()
      .catch((e) => this.opts.log(`realtime broadcast: ${(e as Error).message}`))
      .finally(() => {
        this.broadcastDrain = null;
        // A failed round leaves the rows in place; the next notice takes them.
      });
  }

  /**
   * Takes the committed broadcasts off realtime.messages in id order, a batch
   * at a time, until no notice is left; the next batch is read while one is
   * delivered. A topic's messages keep their order: each transaction wrote
   * them in id order, and they are taken in id order. A message waits only
   * for those committed ahead of it (a few microseconds each), and the event
   * loop runs between batches, so a burst holds up nothing else.
   */
  private async drainBroadcasts(): Promise<void> {
    while (this.broadcastsDirty) {
      this.broadcastsDirty = false;
      let next: Promise<StoredBroadcast[]> | null = this.takeBroadcasts();
      while (next) {
        const rows: StoredBroadcast[] = await next;
        next = rows.length === BROADCAST_BATCH ? this.takeBroadcasts() : null;
        rows.sort((a, b) => Number(a.id) - Number(b.id));
        for (const row of rows) this.deliverStored(row);
      }
    }
  }

  /** The next batch of committed broadcasts, removed from the table. Payloads travel only for rooms someone is in. */
  private async takeBroadcasts(): Promise<StoredBroadcast[]> {
    const r = await this.opts.admin.query(
      `delete from realtime.messages
        where id in (select id from realtime.messages where extension = 'broadcast' order by id limit $1)
        returning id, topic, event, private,
                  case when (case when private then 'private|' else 'public|' end) || 'realtime:' || topic = any($2)
                       then payload::text end as payload`,
      [BROADCAST_BATCH, [...this.topics.keys()]],
    );
    return r.rows as StoredBroadcast[];
  }

  /**
   * One stored broadcast to the channels of its room: a map lookup, then one
   * frame per subscriber. Private channels passed the realtime.messages select
   * policies when they joined; nothing is checked again per message.
   */
  private deliverStored(row: StoredBroadcast): void {
    if (row.topic === null || row.event === null || row.payload === null) return;
    const set = this.topics.get(roomOf(`realtime:${row.topic}`, row.private));
    if (!set) return;
    const body = `{"type":"broadcast","event":${JSON.stringify(row.event)},"payload":${row.payload},"meta":{"id":${JSON.stringify(row.id)}}}`;
    const now = Date.now() / 1000;
    for (const ch of [...set]) {
      if (typeof ch.caller.claims.exp === 'number' && ch.caller.claims.exp <= now) {
        this.expire(ch);
        continue;
      }
      if (ch.isPrivate && !ch.canRead) continue;
      ch.conn.sendPrepared(ch.joinRef, ch.topic, 'broadcast', body);
    }
  }

  // ---------------------------------------------------------------- table changes

  /** Takes every committed change off the queue, in id order, until no notification is left. */
  private async drain(): Promise<void> {
    while (this.dirty) {
      this.dirty = false;
      const rows = (await this.opts.admin.query('delete from realtime_capture.changes returning *')).rows as Change[];
      rows.sort((a, b) => Number(a.id) - Number(b.id));
      for (const change of rows) await this.dispatch(change);
    }
  }

  private async dispatch(c: Change): Promise<void> {
    const rel = this.opts.catalog().relation(c.schema_name, c.table_name);
    if (!rel) return;
    const row = changedRow(c);
    // Channels with at least one binding that this change matches.
    const targets: Array<{ ch: Channel; ids: number[] }> = [];
    for (const ch of this.changeChannels) {
      const ids = ch.bindings.filter((b) => bindingMatches(b, c)).map((b) => b.id);
      if (ids.length) targets.push({ ch, ids });
    }
    if (!targets.length) return;
    // One visibility check per distinct identity.
    const groups = new Map<string, Caller>();
    for (const t of targets) groups.set(JSON.stringify([t.ch.caller.role, t.ch.caller.claims]), t.ch.caller);
    const keys = [...groups.keys()];
    const callers = keys.map((k) => ({ role: groups.get(k)!.role, claims: groups.get(k)!.claims }));
    let visible: boolean[];
    const tv = performance.now();
    try {
      visible = (
        await this.opts.api.query('select realtime_capture.visible($1, $2, $3, $4) as v', [
          c.schema_name,
          c.table_name,
          JSON.stringify(row),
          JSON.stringify(callers),
        ])
      ).rows[0].v;
    } catch (e) {
      this.opts.log(`realtime visibility check failed: ${(e as Error).message}`);
      return;
    }
    const allowed = new Set(keys.filter((_, i) => visible[i]));
    const data = changeData(c, {
      columns: [...rel.columns.values()].map((col) => ({ name: col.name, type: col.typname })),
      primaryKey: rel.primaryKey,
    });
    const tSent = performance.now();
    const dataJson = JSON.stringify(data);
    const now = Date.now() / 1000;
    for (const t of targets) {
      if (typeof t.ch.caller.claims.exp === 'number' && t.ch.caller.claims.exp <= now) {
        this.expire(t.ch);
        continue;
      }
      if (!allowed.has(JSON.stringify([t.ch.caller.role, t.ch.caller.claims]))) continue;
      if (t.ch.isPrivate && !t.ch.canRead) continue;
      t.ch.conn.sendPrepared(t.ch.joinRef, t.ch.topic, 'postgres_changes', changePayloadJson(t.ids, dataJson));
    }
    if (process.env.REALTIME_TRACE) {
      const age = Date.now() - new Date(c.committed_at).getTime();
      this.opts.log(
        `visibility ${callers.length} callers ${(tSent - tv).toFixed(1)} ms, sent ${(performance.now() - tSent).toFixed(1)} ms, change age ${age} ms`,
      );
    }
  }
}
