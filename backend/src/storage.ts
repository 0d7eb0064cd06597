// /storage/v1: objects in buckets. Object rows live in storage.objects, where
// row security decides who may read, write or remove them; the bytes live in
// <data>/storage/<object id>, so no request path ever reaches the file system.
import type { IncomingMessage, ServerResponse } from 'node:http';
import { createHash, randomUUID } from 'node:crypto';
import { createReadStream, existsSync, mkdirSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import busboy from 'busboy';
import type pg from 'pg';
import { readBody, sendJson, HttpError, AuthError, type Caller } from './http.js';
import { runAs } from './db.js';
import { signJwt, verifyJwt } from './jwt.js';
import { ApiError } from './rest/parse.js';
import type { AccountRemovals } from './removals.js';
import type { Secrets } from './secrets.js';

export interface StorageOptions {
  pool: pg.Pool;
  admin: pg.Pool;
  secrets: Secrets;
  root: string;
  maxUpload?: number;
  /** Objects that tokens of deleted accounts may still remove. */
  removals?: AccountRemovals;
}

const err = (status: number, statusCode: string, error: string, message: string) => new HttpError(status, { statusCode, error, message });
const notFound = () => err(400, '404', 'not_found', 'Object not found');

function objectName(raw: string): string {
  let name: string;
  try {
    name = decodeURIComponent(raw);
  } catch {
    throw err(400, 'InvalidKey', 'InvalidKey', `Invalid key: ${raw}`);
  }
  name = name.replace(/\/+/g, '/').replace(/^\/|\/$/g, '');
  // eslint-disable-next-line no-control-regex
  if (!name || name.length > 1024 || /[\x00-\x1f\x7f]/.test(name)) throw err(400, 'InvalidKey', 'InvalidKey', `Invalid key: ${name}`);
  return name;
}

/** `bucket/rest/of/path` → [bucket, name]. */
function splitBucket(sub: string): [string, string] {
  const i = sub.indexOf('/');
  if (i <= 0) throw err(400, '404', 'not_found', 'Object not found');
  return [decodeURIComponent(sub.slice(0, i)), objectName(sub.slice(i + 1))];
}

function downloadName(v: string | null, fallback: string): string | null {
  if (v === null) return null;
  if (v === '' || v === 'true') return fallback.split('/').pop() ?? fallback;
  try {
    return decodeURIComponent(v);
  } catch {
    return v;
  }
}

function dispositionHeader(name: string): string {
  const ascii = name.replace(/[^\x20-\x7e]|["\\]/g, '_');
  return `attachment; filename="${ascii}"; filename*=UTF-8''${encodeURIComponent(name)}`;
}

interface ObjectRow {
  id: string;
  bucket_id: string;
  name: string;
  owner: string | null;
  metadata: Record<string, unknown>;
  created_at: Date;
  updated_at: Date;
  last_accessed_at: Date;
}

function rowJson(r: ObjectRow): Record<string, unknown> {
  return {
    name: r.name,
    bucket_id: r.bucket_id,
    owner: r.owner,
    id: r.id,
    updated_at: r.updated_at,
    created_at: r.created_at,
    last_accessed_at: r.last_accessed_at,
    metadata: r.metadata,
  };
}

export class StorageService {
  constructor(readonly opts: StorageOptions) {
    mkdirSync(opts.root, { recursive: true });
  }

  private file(id: string): string {
    if (!/^[0-9a-f-]{36}$/.test(id)) throw new Error('bad object id');
    return join(this.opts.root, id);
  }

  async handle(req: IncomingMessage, res: ServerResponse, url: URL, sub: string, callerOf: () => Caller): Promise<void> {
    const method = req.method ?? 'GET';
    // Public objects and signed links are fetched by the browser itself, without keys.
    let m = /^object\/public\/(.+)$/.exec(sub);
    if (m && (method === 'GET' || method === 'HEAD')) return this.servePublic(res, url, m[1]);
    m = /^object\/sign\/(.+)$/.exec(sub);
    if (m && (method === 'GET' || method === 'HEAD')) return this.serveSigned(res, url, m[1]);

    let caller: Caller;
    try {
      caller = callerOf();
    } catch (e) {
      if (e instanceof AuthError) throw err(400, '403', 'Unauthorized', e.expired ? 'jwt expired' : 'invalid signature');
      throw e;
    }
    try {
      if (m && method === 'POST') return await this.sign(req, res, caller, m[1]);
      m = /^object\/list\/([^/]+)$/.exec(sub);
      if (m && method === 'POST') return await this.list(req, res, caller, decodeURIComponent(m[1]));
      m = /^object\/(?:authenticated\/)?([^/]+)$/.exec(sub);
      if (m && method === 'DELETE') return await this.remove(req, res, caller, decodeURIComponent(m[1]));
      m = /^object\/(?:authenticated\/)?(.+)$/.exec(sub);
      if (m && (method === 'POST' || method === 'PUT')) return await this.upload(req, res, caller, m[1], method === 'PUT');
      if (m && (method === 'GET' || method === 'HEAD')) return await this.download(res, url, caller, m[1]);
      if (sub === 'bucket' && method === 'GET') return await this.buckets(res, caller);
    } catch (e) {
      if (e instanceof ApiError) {
        if (e.code === '42501') throw err(403, '403', 'Unauthorized', e.message);
        if (e.code === '23505') throw err(400, '409', 'Duplicate', 'The resource already exists');
        if (e.code === '23503') throw err(400, '404', 'Bucket not found', 'Bucket not found');
        throw err(400, e.code, 'Error', e.message);
      }
      throw e;
    }
    throw err(400, '404', 'not_found', 'Route not found');
  }

  private async bucket(id: string): Promise<{ id: string; public: boolean; file_size_limit: string | null; allowed_mime_types: string[] | null }> {
    const b = (await this.opts.admin.query('select id, public, file_size_limit, allowed_mime_types from storage.buckets where id = $1', [id])).rows[0];
    if (!b) throw err(400, '404', 'Bucket not found', 'Bucket not found');
    return b;
  }

  private async readUpload(req: IncomingMessage, limit: number): Promise<{ data: Buffer; mimetype: string; cacheControl: string; metadata: unknown }> {
    const type = String(req.headers['content-type'] ?? '');
    if (type.startsWith('multipart/form-data')) {
      return new Promise((resolve, reject) => {
        // busboy reports its limit once a file reaches it, so it is given one
        // byte more: a file of exactly `limit` bytes fits.
        const bb = busboy({ headers: req.headers, limits: { fileSize: limit + 1, files: 1 } });
        const out = { data: Buffer.alloc(0), mimetype: 'application/octet-stream', cacheControl: '3600', metadata: undefined as unknown };
        let tooBig = false;
        bb.on('field', (name, value) => {
          if (name === 'cacheControl') out.cacheControl = value;
          else if (name === 'metadata') {
            try {
              out.metadata = JSON.parse(value);
            } catch {
              /* ignored */
            }
          }
        });
        bb.on('file', (_name, stream, info) => {
          const chunks: Buffer[] = [];
          out.mimetype = info.mimeType || 'application/octet-stream';
          stream.on('data', (c: Buffer) => chunks.push(c));
          stream.on('limit', () => {
            tooBig = true;
          });
          stream.on('end', () => {
            out.data = Buffer.concat(chunks);
          });
        });
        bb.on('close', () => (tooBig ? reject(err(413, '413', 'Payload too large', 'The object exceeded the maximum allowed size')) : resolve(out)));
        bb.on('error', (e) => reject(err(400, 'InvalidRequest', 'Bad request', (e as Error).message)));
        req.pipe(bb);
      });
    }
    const data = await readBody(req, limit);
    let metadata: unknown;
    const xm = req.headers['x-metadata'];
    if (typeof xm === 'string') {
      try {
        metadata = JSON.parse(Buffer.from(xm, 'base64').toString('utf8'));
      } catch {
        /* ignored */
      }
    }
    const cc = String(req.headers['cache-control'] ?? 'max-age=3600').replace(/^max-age=/, '');
    return { data, mimetype: type || 'text/plain;charset=UTF-8', cacheControl: cc, metadata };
  }

  private async upload(req: IncomingMessage, res: ServerResponse, caller: Caller, sub: string, update: boolean): Promise<void> {
    const [bucketId, name] = splitBucket(sub);
    const bucket = await this.bucket(bucketId);
    const limit = Math.min(Number(bucket.file_size_limit ?? Infinity), this.opts.maxUpload ?? 50 * 1024 * 1024);
    const body = await this.readUpload(req, limit);
    const baseType = body.mimetype.split(';')[0].trim();
    if (
      bucket.allowed_mime_types?.length &&
      !bucket.allowed_mime_types.some((t) => t === baseType || (t.endsWith('/*') && baseType.startsWith(t.slice(0, -1))))
    ) {
      throw err(415, '415', 'invalid_mime_type', `mime type ${baseType} is not supported`);
    }
    const upsert = update || String(req.headers['x-upsert'] ?? '') === 'true';
    const metadata = {
      eTag: `"${createHash('md5').update(body.data).digest('hex')}"`,
      size: body.data.length,
      mimetype: body.mimetype,
      cacheControl: `max-age=${body.cacheControl}`,
      lastModified: new Date().toISOString(),
      contentLength: body.data.length,
      httpStatusCode: 200,
    };
    const tmp = join(this.opts.root, `.upload-${randomUUID()}`);
    writeFileSync(tmp, body.data);
    try {
      const owner = caller.role === 'authenticated' ? String(caller.claims.sub) : null;
      const sql = update
        ? `update storage.objects set metadata = $3, updated_at = now() where bucket_id = $1 and name = $2 returning id`
        : `insert into storage.objects (bucket_id, name, owner, owner_id, metadata) values ($1, $2, $4::uuid, $4::text, $3)
           ${upsert ? 'on conflict (bucket_id, name) do update set metadata = excluded.metadata, owner = excluded.owner, owner_id = excluded.owner_id, updated_at = now()' : ''}
           returning id`;
      const id = await runAs(this.opts.pool, caller, false, async (db) => {
        const r = await db.query(sql, update ? [bucketId, name, JSON.stringify(metadata)] : [bucketId, name, JSON.stringify(metadata), owner]);
        if (!r.rows[0]) throw notFound();
        renameSync(tmp, this.file(r.rows[0].id));
        return { result: r.rows[0].id as string, commit: true };
      });
      sendJson(res, 200, { Id: id, Key: `${bucketId}/${name}` });
    } finally {
      rmSync(tmp, { force: true });
    }
  }

  private async remove(req: IncomingMessage, res: ServerResponse, caller: Caller, bucketId: string): Promise<void> {
    let body: { prefixes?: unknown };
    try {
      body = JSON.parse((await readBody(req, 1024 * 1024)).toString('utf8') || '{}');
    } catch {
      throw err(400, 'InvalidRequest', 'Bad request', 'invalid JSON');
    }
    const prefixes = Array.isArray(body.prefixes) ? body.prefixes.filter((p): p is string => typeof p === 'string') : [];
    // A deleted account's token removes only what its deletion handed back,
    // still under the storage policies.
    const left = this.opts.removals?.removable(caller, bucketId, prefixes) ?? null;
    const rows = await runAs(
      this.opts.pool,
      caller,
      false,
      async (db) => {
        const r = await db.query('delete from storage.objects where bucket_id = $1 and name = any($2) returning *', [bucketId, left ?? prefixes]);
        return { result: r.rows as ObjectRow[], commit: true };
      },
      left ? 'allow' : 'refuse',
    );
    if (left)
      this.opts.removals?.removed(
        caller,
        bucketId,
        rows.map((r) => r.name),
      );
    for (const r of rows) rmSync(this.file(r.id), { force: true });
    sendJson(res, 200, rows.map(rowJson));
  }

  /** The object row when the caller may select it (row security), else null. */
  private async visibleObject(caller: Caller, bucketId: string, name: string): Promise<ObjectRow | null> {
    return runAs(this.opts.pool, caller, true, async (db) => {
      const r = await db.query('select * from storage.objects where bucket_id = $1 and name = $2', [bucketId, name]);
      return { result: (r.rows[0] as ObjectRow) ?? null, commit: true };
    });
  }

  private serveFile(res: ServerResponse, row: ObjectRow, download: string | null): void {
    const path = this.file(row.id);
    if (!existsSync(path)) throw notFound();
    const meta = row.metadata ?? {};
    const headers: Record<string, string> = {
      'Content-Type': String(meta.mimetype ?? 'application/octet-stream'),
      'Content-Length': String(statSync(path).size),
      'Cache-Control': String(meta.cacheControl ?? 'no-cache'),
      ETag: String(meta.eTag ?? ''),
      'Last-Modified': new Date(row.updated_at).toUTCString(),
    };
    if (download !== null) headers['Content-Disposition'] = dispositionHeader(download);
    // A file is served as the type it was stored with, never sniffed as something else.
    headers['X-Content-Type-Options'] = 'nosniff';
    res.writeHead(200, headers);
    if (res.req.method === 'HEAD') {
      res.end();
      return;
    }
    createReadStream(path).pipe(res);
  }

  private async download(res: ServerResponse, url: URL, caller: Caller, sub: string): Promise<void> {
    const [bucketId, name] = splitBucket(sub);
    const row = await this.visibleObject(caller, bucketId, name);
    if (!row) throw notFound();
    this.serveFile(res, row, downloadName(url.searchParams.get('download'), name));
  }

  private async servePublic(res: ServerResponse, url: URL, sub: string): Promise<void> {
    const [bucketId, name] = splitBucket(sub);
    const bucket = await this.bucket(bucketId);
    if (!bucket.public) throw notFound();
    const row = (await this.opts.admin.query('select * from storage.objects where bucket_id = $1 and name = $2', [bucketId, name])).rows[0] as
      ObjectRow | undefined;
    if (!row) throw notFound();
    this.serveFile(res, row, downloadName(url.searchParams.get('download'), name));
  }

  private async serveSigned(res: ServerResponse, url: URL, sub: string): Promise<void> {
    const [bucketId, name] = splitBucket(sub);
    let claims: Record<string, unknown>;
    try {
      claims = verifyJwt(url.searchParams.get('token') ?? '', this.opts.secrets.jwtSecret);
    } catch (e) {
      throw err(400, 'InvalidJWT', 'InvalidJWT', (e as Error).message);
    }
    if (claims.url !== `${bucketId}/${name}`) throw err(400, 'InvalidSignature', 'InvalidSignature', 'The url does not match the signature');
    const row = (await this.opts.admin.query('select * from storage.objects where bucket_id = $1 and name = $2', [bucketId, name])).rows[0] as
      ObjectRow | undefined;
    if (!row) throw notFound();
    this.serveFile(res, row, downloadName(url.searchParams.get('download'), name));
  }

  private signedPath(bucketId: string, name: string, expiresIn: number): string {
    const now = Math.floor(Date.now() / 1000);
    const token = signJwt({ url: `${bucketId}/${name}`, iat: now, exp: now + expiresIn }, this.opts.secrets.jwtSecret);
    return `/object/sign/${bucketId}/${name}?token=${token}`;
  }

  private async sign(req: IncomingMessage, res: ServerResponse, caller: Caller, sub: string): Promise<void> {
    let body: { expiresIn?: unknown; paths?: unknown };
    try {
      body = JSON.parse((await readBody(req, 1024 * 1024)).toString('utf8') || '{}');
    } catch {
      throw err(400, 'InvalidRequest', 'Bad request', 'invalid JSON');
    }
    const expiresIn = Number(body.expiresIn);
    if (!Number.isInteger(expiresIn) || expiresIn < 1) throw err(400, 'InvalidRequest', 'Bad request', 'expiresIn must be a positive integer');
    if (Array.isArray(body.paths) && !sub.includes('/')) {
      const bucketId = decodeURIComponent(sub);
      const out = [];
      for (const p of body.paths) {
        const name = typeof p === 'string' ? p : '';
        const row = name ? await this.visibleObject(caller, bucketId, name) : null;
        out.push(
          row
            ? { error: null, path: name, signedURL: this.signedPath(bucketId, name, expiresIn) }
            : { error: 'Either the object does not exist or you do not have access to it', path: name, signedURL: null },
        );
      }
      return sendJson(res, 200, out);
    }
    const [bucketId, name] = splitBucket(sub);
    const row = await this.visibleObject(caller, bucketId, name);
    if (!row) throw notFound();
    sendJson(res, 200, { signedURL: this.signedPath(bucketId, name, expiresIn) });
  }

  private async list(req: IncomingMessage, res: ServerResponse, caller: Caller, bucketId: string): Promise<void> {
    let body: { prefix?: unknown; limit?: unknown; offset?: unknown; search?: unknown };
    try {
      body = JSON.parse((await readBody(req, 64 * 1024)).toString('utf8') || '{}');
    } catch {
      throw err(400, 'InvalidRequest', 'Bad request', 'invalid JSON');
    }
    const prefix = typeof body.prefix === 'string' ? body.prefix.replace(/^\/|\/$/g, '') : '';
    const limit = Math.min(Math.max(Number(body.limit ?? 100) || 100, 1), 1000);
    const offset = Math.max(Number(body.offset ?? 0) || 0, 0);
    const search = typeof body.search === 'string' ? body.search : '';
    const rows = await runAs(this.opts.pool, caller, true, async (db) => {
      const r = await db.query(`select * from storage.objects where bucket_id = $1 and (name like $2 escape '\\') order by name`, [
        bucketId,
        (prefix ? prefix.replace(/[\\%_]/g, '\\$&') + '/' : '') + '%',
      ]);
      return { result: r.rows as ObjectRow[], commit: true };
    });
    const seen = new Set<string>();
    const out: Array<Record<string, unknown>> = [];
    for (const r of rows) {
      const rest = prefix ? r.name.slice(prefix.length + 1) : r.name;
      const slash = rest.indexOf('/');
      const entry = slash >= 0 ? rest.slice(0, slash) : rest;
      if (search && !entry.includes(search)) continue;
      if (seen.has(entry)) continue;
      seen.add(entry);
      out.push(
        slash >= 0 ? { name: entry, id: null, updated_at: null, created_at: null, last_accessed_at: null, metadata: null } : { ...rowJson(r), name: entry },
      );
    }
    sendJson(res, 200, out.slice(offset, offset + limit));
  }

  private async buckets(res: ServerResponse, caller: Caller): Promise<void> {
    const rows = await runAs(this.opts.pool, caller, true, async (db) => ({
      result: (await db.query('select id, name, owner, public, file_size_limit, allowed_mime_types, created_at, updated_at from storage.buckets order by id'))
        .rows,
      commit: true,
    }));
    sendJson(res, 200, rows);
  }
}
