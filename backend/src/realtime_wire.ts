// The Phoenix channel protocol on the wire, as pure functions: messages in
// the 1.0.0 (JSON object) and 2.0.0 (JSON array) serialisations, binary
// broadcast frames, what joins, broadcasts and presence pushes ask for, the
// table-change bindings with their row filters, the payloads sent to clients,
// and the HTTP broadcast request.

export type Json = null | boolean | number | string | Json[] | { [k: string]: Json };

export type Vsn = '1.0.0' | '2.0.0';

export interface Message {
  joinRef: string | null;
  ref: string | null;
  topic: string;
  event: string;
  payload: Json | Buffer;
}

export type FilterOp = 'eq' | 'neq' | 'lt' | 'lte' | 'gt' | 'gte' | 'in';
export interface RowFilter {
  column: string;
  op: FilterOp;
  value: string | string[];
}

/** A message as text in the connection's serialisation. */
export function encodeText(vsn: Vsn, joinRef: string | null, ref: string | null, topic: string, event: string, payload: Json): string {
  return vsn === '2.0.0' ? JSON.stringify([joinRef, ref, topic, event, payload]) : JSON.stringify({ topic, event, payload, ref, join_ref: joinRef });
}

/** The same, for a payload already written as JSON text (shared by many receivers). */
export function encodePrepared(vsn: Vsn, joinRef: string | null, topic: string, event: string, payloadJson: string): string {
  return vsn === '2.0.0'
    ? `[${JSON.stringify(joinRef)},null,${JSON.stringify(topic)},${JSON.stringify(event)},${payloadJson}]`
    : `{"topic":${JSON.stringify(topic)},"event":${JSON.stringify(event)},"payload":${payloadJson},"ref":null,"join_ref":${JSON.stringify(joinRef)}}`;
}

/** Binary kind 4: a broadcast to a client, its payload as raw bytes. */
export function encodeBinaryBroadcast(topic: string, event: string, payload: Buffer): Buffer {
  const t = Buffer.from(topic),
    e = Buffer.from(event);
  return Buffer.concat([Buffer.from([4, t.length, e.length, 0, 0]), t, e, payload]);
}

/** A text frame in the connection's serialisation; null when it is not a message. */
export function decodeText(text: string, vsn: string): Message | null {
  let v: unknown;
  try {
    v = JSON.parse(text);
  } catch {
    return null;
  }
  if (vsn === '2.0.0' && Array.isArray(v) && v.length === 5) {
    return { joinRef: v[0], ref: v[1], topic: String(v[2]), event: String(v[3]), payload: v[4] };
  }
  if (isObject(v)) {
    return {
      joinRef: (v.join_ref ?? null) as string | null,
      ref: (v.ref ?? null) as string | null,
      topic: String(v.topic),
      event: String(v.event),
      payload: v.payload ?? {},
    };
  }
  return null;
}

/**
 * Binary kind 3: a client's broadcast push. Null for any other kind, a header
 * whose lengths run past the frame, or a JSON body that does not parse.
 */
export function decodeBinary(buf: Buffer): Message | null {
  if (buf.length < 7 || buf[0] !== 3) return null;
  const [jl, rl, tl, el, ml, enc] = [buf[1], buf[2], buf[3], buf[4], buf[5], buf[6]];
  if (7 + jl + rl + tl + el + ml > buf.length) return null;
  let o = 7;
  const take = (n: number) => {
    const s = buf.subarray(o, o + n);
    o += n;
    return s;
  };
  const joinRef = take(jl).toString();
  const ref = take(rl).toString();
  const topic = take(tl).toString();
  const event = take(el).toString();
  take(ml);
  const rest = buf.subarray(o);
  let inner: Json | Buffer;
  if (enc === 1) {
    try {
      inner = JSON.parse(rest.toString('utf8'));
    } catch {
      return null;
    }
  } else {
    inner = Buffer.from(rest);
  }
  return {
    joinRef: joinRef || null,
    ref: ref || null,
    topic,
    event: 'broadcast',
    payload: { type: 'broadcast', event, payload: inner as Json, __binary: enc !== 1 } as unknown as Json,
  };
}

function isObject(v: unknown): v is Record<string, Json> {
  return v !== null && typeof v === 'object' && !Array.isArray(v) && !Buffer.isBuffer(v);
}

const objectOrEmpty = (v: unknown): Record<string, Json> => (isObject(v) ? v : {});

/** What a phx_join asks for. Anything missing or of the wrong type takes its default. */
export interface JoinRequest {
  /** The user's access token; null to join with the connection's API key. */
  accessToken: string | null;
  /** Broadcasts come back to their sender. */
  self: boolean;
  /** Broadcasts are acknowledged with a reply. */
  ack: boolean;
  /** The presence key; null to make one up. */
  presenceKey: string | null;
  presenceEnabled: boolean;
  isPrivate: boolean;
  /** The table-change bindings as given, read by parseBinding. */
  postgresChanges: Json[];
}

export function readJoin(payload: Json | Buffer): JoinRequest {
  const p = objectOrEmpty(payload);
  const config = objectOrEmpty(p.config);
  const broadcast = objectOrEmpty(config.broadcast);
  const presence = objectOrEmpty(config.presence);
  return {
    accessToken: typeof p.access_token === 'string' && p.access_token ? p.access_token : null,
    self: broadcast.self === true,
    ack: broadcast.ack === true,
    presenceKey: typeof presence.key === 'string' && presence.key ? presence.key : null,
    presenceEnabled: presence.enabled === true,
    isPrivate: config.private === true,
    postgresChanges: Array.isArray(config.postgres_changes) ? config.postgres_changes : [],
  };
}

/** The token of an access_token push; null to fall back to the connection's API key. */
export function readAccessToken(payload: Json | Buffer): string | null {
  const token = objectOrEmpty(payload).access_token;
  return typeof token === 'string' && token ? token : null;
}

/** What a client's broadcast push carries, from a text or a binary frame. */
export interface BroadcastPush {
  event: string;
  payload: Json | Buffer;
  binary: boolean;
}

export function readBroadcastPush(payload: Json | Buffer): BroadcastPush {
  const p = objectOrEmpty(payload) as Record<string, Json | Buffer>;
  return { event: String(p.event ?? ''), payload: p.payload as Json | Buffer, binary: p.__binary === true };
}

/** A presence push: track with the fields to show, untrack, or something else (only acknowledged). */
export type PresencePush = { event: 'track'; fields: Record<string, Json> } | { event: 'untrack' } | { event: 'other' };

export function readPresencePush(payload: Json | Buffer): PresencePush {
  const p = objectOrEmpty(payload);
  if (p.event === 'track') return { event: 'track', fields: objectOrEmpty(p.payload) };
  if (p.event === 'untrack') return { event: 'untrack' };
  return { event: 'other' };
}

/** The meta a tracking channel shows: its fields, a fresh phx_ref, and the ref it replaces. */
export function trackedMeta(fields: Record<string, Json>, ref: string, prev: Record<string, Json> | null): Record<string, Json> {
  return { ...fields, phx_ref: ref, ...(prev ? { phx_ref_prev: prev.phx_ref } : {}) };
}

/** A broadcast as a text client receives it; raw bytes travel as base64. */
export function broadcastPayload(event: string, payload: Json | Buffer): Json {
  return { type: 'broadcast', event, payload: Buffer.isBuffer(payload) ? payload.toString('base64') : payload };
}

const FILTER_OPS = new Set(['eq', 'neq', 'lt', 'lte', 'gt', 'gte', 'in']);

export function parseBindingFilter(text: string): RowFilter {
  const m = /^([^=]+)=(eq|neq|lt|lte|gt|gte|in)\.(.*)$/s.exec(text);
  if (!m || !FILTER_OPS.has(m[2])) throw new Error(`invalid filter: ${text}`);
  if (m[2] === 'in') {
    const body = m[3].replace(/^\(/, '').replace(/\)$/, '');
    return { column: m[1], op: 'in', value: body.split(',').map((s) => s.trim().replace(/^"(.*)"$/, '$1')) };
  }
  return { column: m[1], op: m[2] as FilterOp, value: m[3] };
}

function valueText(v: Json | undefined): string | null {
  if (v === null || v === undefined) return null;
  if (typeof v === 'object') return JSON.stringify(v);
  return String(v);
}

export function filterMatches(f: RowFilter | null, row: Record<string, Json> | null): boolean {
  if (!f) return true;
  if (!row || !(f.column in row)) return false;
  const v = valueText(row[f.column]);
  if (v === null) return false;
  if (f.op === 'in') return (f.value as string[]).includes(v);
  const want = f.value as string;
  if (f.op === 'eq') return v === want;
  if (f.op === 'neq') return v !== want;
  const nv = Number(v),
    nw = Number(want);
  const cmp = !Number.isNaN(nv) && !Number.isNaN(nw) && v.trim() !== '' && want.trim() !== '' ? Math.sign(nv - nw) : v < want ? -1 : v > want ? 1 : 0;
  return f.op === 'lt' ? cmp < 0 : f.op === 'lte' ? cmp <= 0 : f.op === 'gt' ? cmp > 0 : cmp >= 0;
}

export type ChangeEvent = 'INSERT' | 'UPDATE' | 'DELETE';

/** One table-change binding of a join, with its own row filter. */
export interface BindingRequest {
  event: '*' | ChangeEvent;
  schema: string;
  table: string | null;
  filter: RowFilter | null;
}

/** Reads one entry of postgres_changes; throws an Error whose message says what is wrong. */
export function parseBinding(b: Json): BindingRequest {
  if (!isObject(b)) throw new Error('invalid binding');
  const event = String(b.event ?? '*').toUpperCase();
  if (!['*', 'INSERT', 'UPDATE', 'DELETE'].includes(event)) throw new Error(`invalid event ${b.event}`);
  return {
    event: event as BindingRequest['event'],
    schema: String(b.schema ?? 'public'),
    table: b.table === undefined || b.table === null || b.table === '*' ? null : String(b.table),
    filter: typeof b.filter === 'string' && b.filter ? parseBindingFilter(b.filter) : null,
  };
}

/** A committed change as the capture queue holds it. */
export interface Change {
  id: string;
  schema_name: string;
  table_name: string;
  op: ChangeEvent;
  record: Record<string, Json> | null;
  old_record: Record<string, Json> | null;
  /** The old row is whole (replica identity full), not just its key. */
  full_old: boolean;
  committed_at: Date;
}

/** The row a binding's filter looks at: the old one for a delete, the new one otherwise. */
export const changedRow = (c: Change) => (c.op === 'DELETE' ? c.old_record : c.record);

export function bindingMatches(b: BindingRequest, c: Change): boolean {
  return (
    b.schema === c.schema_name &&
    (b.table === null || b.table === c.table_name) &&
    (b.event === '*' || b.event === c.op) &&
    filterMatches(b.filter, changedRow(c))
  );
}

export interface TableShape {
  columns: Array<{ name: string; type: string }>;
  primaryKey: string[];
}

/**
 * The data of a postgres_changes message. An insert has no old row, a delete
 * no new one; an old row shows only its key unless the table keeps it whole.
 */
export function changeData(c: Change, shape: TableShape): Json {
  const keyOnly = (r: Record<string, Json> | null) => {
    if (!r || c.full_old || shape.primaryKey.length === 0) return r ?? {};
    return Object.fromEntries(shape.primaryKey.map((k) => [k, r[k] ?? null]));
  };
  return {
    schema: c.schema_name,
    table: c.table_name,
    commit_timestamp: new Date(c.committed_at).toISOString(),
    type: c.op,
    columns: shape.columns,
    record: c.op === 'DELETE' ? {} : (c.record ?? {}),
    old_record: c.op === 'INSERT' ? {} : keyOnly(c.old_record),
    errors: null,
  };
}

/** The payload of a postgres_changes message, around data already written as JSON text. */
export function changePayloadJson(bindingIds: number[], dataJson: string): string {
  return `{"ids":${JSON.stringify(bindingIds)},"data":${dataJson}}`;
}

/** One message of POST /realtime/v1/api/broadcast, its topic without the realtime: prefix. */
export interface HttpBroadcast {
  topic: string;
  event: string;
  payload: Json;
  private: boolean;
}

/** Where a broadcast over HTTP goes: one message addressed in the path, or a list in the body. */
export type HttpBroadcastRoute = { topic: string; event: string } | 'list';

/**
 * The route of POST /realtime/v1/api/broadcast[/<topic>/events/<event>]; null
 * when the request is not one, 'invalid' when its path does not decode.
 */
export function httpBroadcastRoute(method: string | undefined, sub: string): HttpBroadcastRoute | null | 'invalid' {
  const m = /^api\/broadcast(?:\/([^/]+)\/events\/([^/]+))?$/.exec(sub);
  if (method !== 'POST' || !m) return null;
  if (!m[1]) return 'list';
  try {
    return { topic: decodeURIComponent(m[1]), event: decodeURIComponent(m[2]) };
  } catch {
    return 'invalid';
  }
}

/** The messages of a broadcast over HTTP, or why its body cannot be sent. */
export function parseHttpBroadcast(route: HttpBroadcastRoute, body: string): { messages: HttpBroadcast[] } | { error: string } {
  let value: Json;
  try {
    value = JSON.parse(body || '{}');
  } catch {
    return { error: 'invalid JSON' };
  }
  if (route !== 'list') return { messages: [{ ...route, payload: value, private: false }] };
  const list = isObject(value) ? (value.messages ?? []) : null;
  if (!Array.isArray(list)) return { error: 'messages must be a list' };
  const messages: HttpBroadcast[] = [];
  for (const item of list) {
    if (!isObject(item) || typeof item.topic !== 'string') return { error: 'each message needs a topic' };
    messages.push({ topic: item.topic, event: String(item.event), payload: item.payload, private: item.private === true });
  }
  return { messages };
}
