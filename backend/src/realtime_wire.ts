// The Phoenix channel protocol on the wire, as pure functions: messages in
// the 1.0.0 (JSON object) and 2.0.0 (JSON array) serialisations, binary
// broadcast frames, and the row filters of table-change bindings.

export type Json = null | boolean | number | string | Json[] | { [k: string]: Json };

export type Vsn = '1.0.0' | '2.0.0';

export interface Message { joinRef: string | null; ref: string | null; topic: string; event: string; payload: Json | Buffer }

export type FilterOp = 'eq' | 'neq' | 'lt' | 'lte' | 'gt' | 'gte' | 'in';
export interface RowFilter { column: string; op: FilterOp; value: string | string[] }

/** A message as text in the connection's serialisation. */
export function encodeText(vsn: Vsn, joinRef: string | null, ref: string | null, topic: string, event: string, payload: Json): string {
  return vsn === '2.0.0'
    ? JSON.stringify([joinRef, ref, topic, event, payload])
    : JSON.stringify({ topic, event, payload, ref, join_ref: joinRef });
}

/** The same, for a payload already written as JSON text (shared by many receivers). */
export function encodePrepared(vsn: Vsn, joinRef: string | null, topic: string, event: string, payloadJson: string): string {
  return vsn === '2.0.0'
    ? `[${JSON.stringify(joinRef)},null,${JSON.stringify(topic)},${JSON.stringify(event)},${payloadJson}]`
    : `{"topic":${JSON.stringify(topic)},"event":${JSON.stringify(event)},"payload":${payloadJson},"ref":null,"join_ref":${JSON.stringify(joinRef)}}`;
}

/** Binary kind 4: a broadcast to a client, its payload as raw bytes. */
export function encodeBinaryBroadcast(topic: string, event: string, payload: Buffer): Buffer {
  const t = Buffer.from(topic), e = Buffer.from(event);
  return Buffer.concat([Buffer.from([4, t.length, e.length, 0, 0]), t, e, payload]);
}

export function decodeText(text: string, vsn: string): Message | null {
  const v = JSON.parse(text);
  if (vsn === '2.0.0' && Array.isArray(v) && v.length === 5) {
    return { joinRef: v[0], ref: v[1], topic: String(v[2]), event: String(v[3]), payload: v[4] };
  }
  if (v && typeof v === 'object' && !Array.isArray(v)) {
    return { joinRef: v.join_ref ?? null, ref: v.ref ?? null, topic: String(v.topic), event: String(v.event), payload: v.payload ?? {} };
  }
  return null;
}

/** Binary kind 3: a client's broadcast push. */
export function decodeBinary(buf: Buffer): Message | null {
  if (buf.length < 7 || buf[0] !== 3) return null;
  const [jl, rl, tl, el, ml, enc] = [buf[1], buf[2], buf[3], buf[4], buf[5], buf[6]];
  let o = 7;
  const take = (n: number) => { const s = buf.subarray(o, o + n); o += n; return s; };
  const joinRef = take(jl).toString();
  const ref = take(rl).toString();
  const topic = take(tl).toString();
  const event = take(el).toString();
  take(ml);
  const rest = buf.subarray(o);
  const inner: Json | Buffer = enc === 1 ? JSON.parse(rest.toString('utf8')) : Buffer.from(rest);
  return { joinRef: joinRef || null, ref: ref || null, topic, event: 'broadcast', payload: { type: 'broadcast', event, payload: inner as Json, __binary: enc !== 1 } as unknown as Json };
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
  const nv = Number(v), nw = Number(want);
  const cmp = !Number.isNaN(nv) && !Number.isNaN(nw) && v.trim() !== '' && want.trim() !== '' ? Math.sign(nv - nw) : (v < want ? -1 : v > want ? 1 : 0);
  return f.op === 'lt' ? cmp < 0 : f.op === 'lte' ? cmp <= 0 : f.op === 'gt' ? cmp > 0 : cmp >= 0;
}
