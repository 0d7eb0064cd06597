// /rest/v1: tables, views and functions of the exposed schemas, run as the
// caller's role with the caller's claims, one transaction per request.
import type { IncomingMessage, ServerResponse } from 'node:http';
import type pg from 'pg';
import type { Catalog, Func, Relation } from '../catalog.js';
import { readBody, sendText, type Caller } from '../http.js';
import { ApiError, parseFilter, parseLogic, parseNonNegativeInt, parseOrder, parseSelect, type SelectItem } from './parse.js';
import { Builder, emptyModifiers, Params, pickFunction, qi, relationSource, unknownColumn, type Modifiers, type Source } from './build.js';
import { runAs, pgErrorToApi } from '../db.js';

const RESERVED = new Set(['select', 'order', 'limit', 'offset', 'on_conflict', 'columns', 'or', 'and', 'not.or', 'not.and']);
const OBJECT_MIME = 'application/vnd.pgrst.object+json';

export interface RestContext {
  pool: pg.Pool;
  catalog: () => Catalog;
  schemas: string[];
  /** At most this many rows in a response to a read or a set-returning call; 0 for no cap. */
  maxRows: number;
  /** Told of every function call that succeeded, with its JSON result, before the reply goes out. */
  afterRpc?: (caller: Caller, body: string | null) => Promise<void>;
}

interface Prefer {
  return?: string;
  count?: string;
  resolution?: string;
  missing?: string;
}

function parsePrefer(req: IncomingMessage): Prefer {
  const out: Record<string, string> = {};
  const raw = req.headers.prefer;
  for (const h of Array.isArray(raw) ? raw : raw ? [raw] : []) {
    for (const tok of h.split(',')) {
      const [k, v] = tok.trim().split('=');
      if (k && v) out[k.trim()] = v.trim();
    }
  }
  return out;
}

/** Splits the query string into select, per-path modifiers, filters and (for GET rpc) the named arguments. */
function parseQuery(
  url: URL,
  argNames: Set<string>,
): { select: SelectItem[]; mods: Modifiers; args: Record<string, string>; onConflict?: string[]; columns?: string[] } {
  const mods = emptyModifiers();
  const args: Record<string, string> = {};
  let select: SelectItem[] = [{ kind: 'star' }];
  let onConflict: string[] | undefined;
  let columns: string[] | undefined;
  const push = (path: string, f: Parameters<Builder['condition']>[2]) => mods.filters.set(path, [...(mods.filters.get(path) ?? []), f]);
  for (const [key, value] of url.searchParams) {
    if (key === 'select') {
      select = parseSelect(value);
      continue;
    }
    if (key === 'on_conflict') {
      onConflict = value.split(',').map((s) => s.trim());
      continue;
    }
    if (key === 'columns') {
      columns = value.split(',').map((s) => s.trim().replace(/^"(.*)"$/, '$1'));
      continue;
    }
    if (argNames.has(key)) {
      args[key] = value;
      continue;
    }
    const lastDot = key.lastIndexOf('.');
    const tail = lastDot >= 0 ? key.slice(lastDot + 1) : key;
    let path = lastDot >= 0 ? key.slice(0, lastDot) : '';
    // `not.or` / `rel.not.or`
    let negate = false;
    if (path === 'not' || path.endsWith('.not')) {
      if (tail === 'or' || tail === 'and') {
        negate = true;
        path = path === 'not' ? '' : path.slice(0, -4);
      }
    }
    if (tail === 'or' || tail === 'and') {
      push(path, parseLogic(tail, negate, value));
      continue;
    }
    if (tail === 'order') {
      mods.order.set(path, parseOrder(value));
      continue;
    }
    if (tail === 'limit') {
      mods.limit.set(path, parseNonNegativeInt('limit', value));
      continue;
    }
    if (tail === 'offset') {
      mods.offset.set(path, parseNonNegativeInt('offset', value));
      continue;
    }
    if (RESERVED.has(key)) continue;
    push(path, parseFilter(tail, value));
  }
  return { select, mods, args, onConflict, columns };
}

function wantsObject(req: IncomingMessage): boolean {
  return String(req.headers.accept ?? '').includes(OBJECT_MIME);
}

function schemaFor(req: IncomingMessage, ctx: RestContext): string {
  const profile = (req.method === 'GET' || req.method === 'HEAD' ? req.headers['accept-profile'] : req.headers['content-profile']) as string | undefined;
  const schema = profile ?? ctx.schemas[0];
  if (!ctx.schemas.includes(schema)) {
    throw new ApiError(406, 'PGRST106', 'Invalid schema: ' + schema, null, `Only the following schemas are exposed: ${ctx.schemas.join(', ')}`);
  }
  return schema;
}

interface Result {
  status: number;
  body: string | null;
  count?: number | null;
  rows?: number;
  /** Where the returned rows start in the whole result (the request's offset). */
  offset?: number;
  headers?: Record<string, string>;
}

/**
 * The modifiers with the top-level limit held to the row cap, as PostgREST's
 * db-max-rows does: the result is cut without a word, a smaller limit stays,
 * and an offset pages on past the cap. Embedded resources are not capped.
 */
function capped(mods: Modifiers, maxRows: number): Modifiers {
  if (!maxRows) return mods;
  const asked = mods.limit.get('');
  const limit = new Map(mods.limit);
  limit.set('', asked === undefined ? maxRows : Math.min(asked, maxRows));
  return { ...mods, limit };
}

/**
 * The status of a read against a known total, as PostgREST gives it: 206 when
 * the total holds more rows than were returned, 416 for an offset past it.
 */
function rangeStatus(status: number, offset: number, rows: number, count: number | null | undefined): number {
  if (status !== 200 || typeof count !== 'number') return status;
  if (offset > count) {
    throw new ApiError(416, 'PGRST103', 'Requested range not satisfiable', `An offset of ${offset} was requested, but there are only ${count} rows.`);
  }
  return rows < count ? 206 : status;
}

/** Shapes a JSON array result (`list`, with `n` rows) for the Accept header. */
function shape(req: IncomingMessage, list: string, one: string | null, n: number, status: number): Result {
  if (wantsObject(req)) {
    if (n !== 1) {
      throw new ApiError(406, 'PGRST116', 'Cannot coerce the result to a single JSON object', `The result contains ${n} rows`);
    }
    return { status, body: one, rows: n, headers: { 'Content-Type': `${OBJECT_MIME}; charset=utf-8` } };
  }
  return { status, body: list, rows: n };
}

function contentRange(offset: number, rows: number, count: number | null | undefined): string {
  const total = count === undefined || count === null ? '*' : String(count);
  return rows > 0 ? `${offset}-${offset + rows - 1}/${total}` : `*/${total}`;
}

export async function handleRest(req: IncomingMessage, res: ServerResponse, url: URL, sub: string, caller: Caller, ctx: RestContext): Promise<void> {
  const schema = schemaFor(req, ctx);
  const catalog = ctx.catalog();
  const prefer = parsePrefer(req);
  const method = req.method ?? 'GET';
  let result: Result;
  if (sub.startsWith('rpc/')) {
    const name = decodeURIComponent(sub.slice(4));
    result = await handleRpc(req, url, schema, name, caller, ctx, catalog, prefer);
    await ctx.afterRpc?.(caller, result.body);
  } else {
    const name = decodeURIComponent(sub);
    const rel = catalog.relation(schema, name);
    if (!rel || name.includes('/')) {
      throw new ApiError(404, 'PGRST205', `Could not find the table '${schema}.${name}' in the schema cache`);
    }
    const q = parseQuery(url, new Set());
    if (method === 'GET' || method === 'HEAD') {
      result = await readRows(req, rel, q, caller, ctx, catalog, prefer);
    } else if (method === 'POST') {
      result = await insertRows(req, rel, q, caller, ctx, catalog, prefer);
    } else if (method === 'PATCH') {
      result = await updateRows(req, rel, q, caller, ctx, catalog, prefer);
    } else if (method === 'DELETE') {
      result = await deleteRows(req, rel, q, caller, ctx, catalog, prefer);
    } else {
      throw new ApiError(405, 'PGRST117', `Unsupported HTTP method: ${method}`);
    }
  }
  const headers: Record<string, string> = { ...(result.headers ?? {}) };
  if (result.body !== null && !headers['Content-Type']) headers['Content-Type'] = 'application/json; charset=utf-8';
  if (result.rows !== undefined || result.count !== undefined) {
    headers['Content-Range'] = contentRange(result.offset ?? 0, result.rows ?? 0, result.count);
  }
  if (prefer.count || prefer.return)
    headers['Preference-Applied'] = Object.entries(prefer)
      .map(([k, v]) => `${k}=${v}`)
      .join(', ');
  sendText(res, result.status, result.body ?? '', headers);
}

async function readRows(
  req: IncomingMessage,
  rel: Relation,
  q: ReturnType<typeof parseQuery>,
  caller: Caller,
  ctx: RestContext,
  catalog: Catalog,
  prefer: Prefer,
): Promise<Result> {
  const params = new Params();
  const b = new Builder(catalog, params, capped(q.mods, ctx.maxRows));
  const alias = b.nextAlias();
  const src = relationSource(rel);
  const { list, innerConds } = b.selectList(src, alias, q.select, '');
  const where = [...b.whereFor(src, alias, ''), ...innerConds];
  const from = `${qi(rel.schema)}.${qi(rel.name)} ${alias}`;
  const whereSql = where.length ? ` where ${where.join(' and ')}` : '';
  const sql = `select coalesce(json_agg(x), '[]'::json)::text as list, case when count(*) = 1 then (json_agg(x) -> 0)::text end as one, count(*)::int as n
    from (select ${list.join(', ')} from ${from}${whereSql}${b.orderLimit(src, alias, '')}) x`;
  // The count uses the same filter parameters, so it is built from a fresh builder.
  let countSql: string | null = null;
  let countParams: unknown[] = [];
  if (prefer.count) {
    const cp = new Params();
    const cb = new Builder(catalog, cp, q.mods);
    const ca = cb.nextAlias();
    const inner = cb.selectList(src, ca, q.select, '').innerConds;
    const cw = [...cb.whereFor(src, ca, ''), ...inner];
    countSql = `select count(*)::int as c from ${qi(rel.schema)}.${qi(rel.name)} ${ca}${cw.length ? ` where ${cw.join(' and ')}` : ''}`;
    countParams = cp.values;
  }
  return runAs(ctx.pool, caller, true, async (db) => {
    const r = await db.query(sql, params.values);
    const count = countSql ? ((await db.query(countSql, countParams)).rows[0].c as number) : null;
    const row = r.rows[0];
    const out = shape(req, row.list, row.one, row.n, 200);
    const offset = q.mods.offset.get('') ?? 0;
    out.status = rangeStatus(out.status, offset, row.n, count);
    return { result: { ...out, count, offset }, commit: true };
  });
}

function bodyRows(raw: Buffer): Array<Record<string, unknown>> {
  let body: unknown;
  try {
    body = raw.length ? JSON.parse(raw.toString('utf8')) : {};
  } catch (e) {
    throw new ApiError(400, 'PGRST102', 'Empty or invalid json', (e as Error).message);
  }
  const rows = Array.isArray(body) ? body : [body];
  if (!rows.every((r) => r && typeof r === 'object' && !Array.isArray(r))) {
    throw new ApiError(400, 'PGRST102', 'All object keys must match');
  }
  return rows as Array<Record<string, unknown>>;
}

function checkBodyColumns(rel: Relation, cols: string[]): void {
  for (const c of cols) {
    if (!rel.columns.has(c)) {
      throw new ApiError(400, 'PGRST204', `Could not find the '${c}' column of '${rel.name}' in the schema cache`);
    }
  }
}

/** Runs a data-modifying statement (`with m as (<stmt> returning *)`) and shapes the representation. */
async function mutate(
  req: IncomingMessage,
  rel: Relation,
  q: ReturnType<typeof parseQuery>,
  caller: Caller,
  ctx: RestContext,
  catalog: Catalog,
  prefer: Prefer,
  params: Params,
  stmt: string,
  status: number,
  target: string,
): Promise<Result> {
  const representation = prefer.return === 'representation';
  const single = wantsObject(req);
  let sql: string;
  if (representation || single) {
    const b = new Builder(catalog, params, emptyModifiers());
    const alias = b.nextAlias();
    const src = { ...relationSource(rel), label: rel.name };
    const { list } = b.selectList(src, alias, q.select, '');
    sql = `with m as (${stmt} returning ${target}.*)
      select coalesce(json_agg(x), '[]'::json)::text as list, case when count(*) = 1 then (json_agg(x) -> 0)::text end as one, count(*)::int as n
      from (select ${list.join(', ')} from m ${alias}) x`;
  } else {
    sql = `with m as (${stmt} returning 1) select null::text as list, null::text as one, count(*)::int as n from m`;
  }
  return runAs(ctx.pool, caller, false, async (db) => {
    const row = (await db.query(sql, params.values)).rows[0];
    if (representation || single) {
      // A single-object request that does not match exactly one row changes nothing.
      const out = shape(req, row.list, row.one, row.n, status);
      if (!representation) out.body = null;
      return { result: { ...out, count: prefer.count ? row.n : undefined }, commit: true };
    }
    return { result: { status: status === 201 ? 201 : 204, body: null, rows: row.n, count: prefer.count ? row.n : undefined }, commit: true };
  });
}

async function insertRows(
  req: IncomingMessage,
  rel: Relation,
  q: ReturnType<typeof parseQuery>,
  caller: Caller,
  ctx: RestContext,
  catalog: Catalog,
  prefer: Prefer,
): Promise<Result> {
  const rows = bodyRows(await readBody(req, 20 * 1024 * 1024));
  const cols = q.columns ?? [...new Set(rows.flatMap((r) => Object.keys(r)))];
  checkBodyColumns(rel, cols);
  const params = new Params();
  const target = `${qi(rel.schema)}.${qi(rel.name)}`;
  let stmt: string;
  if (rows.length === 0) {
    return { status: 201, body: prefer.return === 'representation' ? '[]' : null, rows: 0 };
  } else if (cols.length === 0) {
    stmt = `insert into ${target} as t default values`;
    if (rows.length > 1) throw new ApiError(400, 'PGRST102', 'Bulk insert needs at least one column');
  } else {
    const useDefault = prefer.missing === 'default';
    const tuples = rows.map((r) => {
      const p = params.add(JSON.stringify(r));
      return '(' + cols.map((c) => (useDefault && !(c in r) ? 'default' : `(json_populate_record(null::${target}, ${p}::json)).${qi(c)}`)).join(', ') + ')';
    });
    stmt = `insert into ${target} as t (${cols.map(qi).join(', ')}) values ${tuples.join(', ')}`;
  }
  const upsert = prefer.resolution === 'merge-duplicates' || prefer.resolution === 'ignore-duplicates';
  if (upsert) {
    const conflict = q.onConflict ?? rel.primaryKey;
    if (conflict.length === 0) throw new ApiError(400, '42P10', 'there is no unique or exclusion constraint matching the ON CONFLICT specification');
    for (const c of conflict) if (!rel.columns.has(c)) throw unknownColumn(relationSource(rel), c);
    if (prefer.resolution === 'ignore-duplicates' || cols.length === 0) {
      stmt += ` on conflict (${conflict.map(qi).join(', ')}) do nothing`;
    } else {
      stmt += ` on conflict (${conflict.map(qi).join(', ')}) do update set ${cols.map((c) => `${qi(c)} = excluded.${qi(c)}`).join(', ')}`;
    }
  }
  return mutate(req, rel, q, caller, ctx, catalog, prefer, params, stmt, 201, 't');
}

async function updateRows(
  req: IncomingMessage,
  rel: Relation,
  q: ReturnType<typeof parseQuery>,
  caller: Caller,
  ctx: RestContext,
  catalog: Catalog,
  prefer: Prefer,
): Promise<Result> {
  const rows = bodyRows(await readBody(req, 20 * 1024 * 1024));
  if (rows.length !== 1) throw new ApiError(400, 'PGRST102', 'An update takes one object');
  const cols = Object.keys(rows[0]);
  checkBodyColumns(rel, cols);
  const params = new Params();
  const b = new Builder(catalog, params, q.mods);
  const alias = 'u0';
  const target = `${qi(rel.schema)}.${qi(rel.name)}`;
  if (cols.length === 0) {
    // Nothing to set: answer with the matching rows unchanged.
    return readRows(req, rel, q, caller, ctx, catalog, prefer);
  }
  const p = params.add(JSON.stringify(rows[0]));
  const where = b.whereFor(relationSource(rel), alias, '');
  const stmt = `update ${target} as ${alias} set ${cols.map((c) => `${qi(c)} = r.${qi(c)}`).join(', ')}
    from json_populate_record(null::${target}, ${p}::json) as r${where.length ? ` where ${where.join(' and ')}` : ''}`;
  return mutate(req, rel, q, caller, ctx, catalog, prefer, params, stmt, 200, alias);
}

async function deleteRows(
  req: IncomingMessage,
  rel: Relation,
  q: ReturnType<typeof parseQuery>,
  caller: Caller,
  ctx: RestContext,
  catalog: Catalog,
  prefer: Prefer,
): Promise<Result> {
  const params = new Params();
  const b = new Builder(catalog, params, q.mods);
  const alias = 'd0';
  const where = b.whereFor(relationSource(rel), alias, '');
  const stmt = `delete from ${qi(rel.schema)}.${qi(rel.name)} as ${alias}${where.length ? ` where ${where.join(' and ')}` : ''}`;
  return mutate(req, rel, q, caller, ctx, catalog, prefer, params, stmt, 200, alias);
}

function argExpr(params: Params, type: string, isArray: boolean, value: unknown, fromQuery: boolean): string {
  if (value === null || value === undefined) return `null::${type}`;
  if (fromQuery) return `${params.add(String(value))}::${type}`;
  if (/^jsonb?$/.test(type)) return `${params.add(JSON.stringify(value))}::${type}`;
  if (isArray && Array.isArray(value)) {
    return `array(select json_array_elements_text(${params.add(JSON.stringify(value))}::json))::${type}`;
  }
  if (typeof value === 'object') return `${params.add(JSON.stringify(value))}::${type}`;
  return `${params.add(String(value))}::${type}`;
}

async function handleRpc(
  req: IncomingMessage,
  url: URL,
  schema: string,
  name: string,
  caller: Caller,
  ctx: RestContext,
  catalog: Catalog,
  prefer: Prefer,
): Promise<Result> {
  const method = req.method ?? 'POST';
  const fns = catalog.functionsNamed(schema, name);
  const readOnly = method === 'GET' || method === 'HEAD';
  let args: Record<string, unknown> = {};
  let fromQuery = false;
  let rawBody: unknown = {};
  if (readOnly) {
    fromQuery = true;
    const argNames = new Set(fns.flatMap((f) => f.args.map((a) => a.name)));
    for (const [k, v] of url.searchParams) if (argNames.has(k)) args[k] = v;
  } else {
    const raw = await readBody(req, 20 * 1024 * 1024);
    try {
      rawBody = raw.length ? JSON.parse(raw.toString('utf8')) : {};
    } catch (e) {
      throw new ApiError(400, 'PGRST102', 'Empty or invalid json', (e as Error).message);
    }
    if (rawBody && typeof rawBody === 'object' && !Array.isArray(rawBody)) args = rawBody as Record<string, unknown>;
  }
  const fn: Func | undefined = pickFunction(fns, Object.keys(args));
  if (!fn) {
    throw new ApiError(
      404,
      'PGRST202',
      `Could not find the function ${schema}.${name}(${Object.keys(args).join(', ')}) in the schema cache`,
      `Searched for the function ${schema}.${name} with parameters ${Object.keys(args).join(', ') || 'none'}, but no matches were found in the schema cache.`,
    );
  }
  const params = new Params();
  let call: string;
  if (fn.args.length === 1 && fn.args[0].name === '') {
    call = `${qi(fn.schema)}.${qi(fn.name)}(${params.add(JSON.stringify(rawBody))}::${fn.args[0].type})`;
  } else {
    const named = fn.args.filter((a) => a.name in args).map((a) => `${qi(a.name)} => ${argExpr(params, a.type, a.isArray, args[a.name], fromQuery)}`);
    call = `${qi(fn.schema)}.${qi(fn.name)}(${named.join(', ')})`;
  }
  const argSet = new Set(Object.keys(args));
  const q = parseQuery(url, fromQuery ? argSet : new Set());
  const mods = fn.returnsSet ? capped(q.mods, ctx.maxRows) : q.mods;
  const offset = q.mods.offset.get('') ?? 0;
  return runAs<Result>(ctx.pool, caller, readOnly && !fn.volatile, async (db) => {
    if (fn.returnsVoid) {
      await db.query(`select ${call}`, params.values);
      return { result: { status: 204, body: null }, commit: true };
    }
    if (fn.resultColumns) {
      const src: Source = { label: fn.name, columns: new Set(fn.resultColumns) };
      const b = new Builder(catalog, params, mods);
      const alias = b.nextAlias();
      const { list } = b.selectList(src, alias, q.select, '');
      const where = b.whereFor(src, alias, '');
      const filtered = `${call} ${alias}${where.length ? ` where ${where.join(' and ')}` : ''}`;
      const page = (from: string) => `select coalesce(json_agg(x), '[]'::json)::text as list, case when count(*) = 1 then (json_agg(x) -> 0)::text end as one,
          count(*)::int as n from (select ${list.join(', ')} from ${from}${b.orderLimit(src, alias, '')}) x`;
      // A count is of every row that passes the filters; the function runs once for both.
      const sql = prefer.count
        ? `with r as materialized (select ${alias}.* from ${filtered}) select p.*, (select count(*)::int from r) as total from (${page(`r ${alias}`)}) p`
        : page(filtered);
      const row = (await db.query(sql, params.values)).rows[0];
      if (!fn.returnsSet && !wantsObject(req)) {
        return { result: { status: 200, body: row.one ?? 'null' }, commit: true };
      }
      const count = prefer.count ? (row.total as number) : undefined;
      const out = shape(req, row.list, row.one, row.n, 200);
      return { result: { ...out, status: rangeStatus(out.status, offset, row.n, count), count, offset }, commit: true };
    }
    if (fn.returnsSet) {
      // Rows of a scalar: paged and capped, in the order the function returns them.
      const limit = mods.limit.get('');
      const tail = `${limit !== undefined ? ` limit ${limit}` : ''}${q.mods.offset.has('') ? ` offset ${offset}` : ''}`;
      const sql = prefer.count
        ? `with r as materialized (select v, row_number() over () as i from ${call} v)
            select coalesce(json_agg(p.v order by p.i), '[]'::json)::text as list, count(*)::int as n, (select count(*)::int from r) as total
              from (select v, i from r order by i${tail}) p`
        : `select coalesce(json_agg(x.v), '[]'::json)::text as list, count(*)::int as n from (select v from ${call} v${tail}) x`;
      const row = (await db.query(sql, params.values)).rows[0];
      const count = prefer.count ? (row.total as number) : undefined;
      return { result: { status: rangeStatus(200, offset, row.n, count), body: row.list, rows: row.n, count, offset }, commit: true };
    }
    const row = (await db.query(`select to_json(${call})::text as v`, params.values)).rows[0];
    return { result: { status: 200, body: row.v ?? 'null' }, commit: true };
  });
}

export { pgErrorToApi };
