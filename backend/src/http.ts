// HTTP plumbing shared by the services: CORS, bodies, JSON replies, and the
// caller's identity taken from the API key and bearer token.
import type { IncomingMessage, ServerResponse } from 'node:http';
import type { Duplex } from 'node:stream';
import { verifyJwt, JwtError, type Claims } from './jwt.js';
import type { Secrets } from './secrets.js';

export const API_ROLES = new Set(['anon', 'authenticated', 'service_role']);

const ALLOW_HEADERS = [
  'apikey',
  'authorization',
  'x-client-info',
  'x-supabase-api-version',
  'content-type',
  'accept-profile',
  'content-profile',
  'prefer',
  'x-upsert',
  'x-retry-count',
  'cache-control',
  'x-metadata',
  'content-encoding',
  'range',
  'accept',
];

export function applyCors(req: IncomingMessage, res: ServerResponse): void {
  const origin = req.headers.origin;
  res.setHeader('Access-Control-Allow-Origin', origin ?? '*');
  if (origin) res.setHeader('Vary', 'Origin');
  res.setHeader('Access-Control-Expose-Headers', 'Content-Range, X-Supabase-Api-Version, Retry-After, Content-Location, Location');
}

export function answerPreflight(req: IncomingMessage, res: ServerResponse): void {
  applyCors(req, res);
  const requested = String(req.headers['access-control-request-headers'] ?? '')
    .split(',')
    .map((h) => h.trim().toLowerCase())
    .filter((h) => /^[a-z0-9-]+$/.test(h));
  const headers = [...new Set([...ALLOW_HEADERS, ...requested])];
  res.writeHead(204, {
    'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, HEAD, OPTIONS',
    'Access-Control-Allow-Headers': headers.join(', '),
    'Access-Control-Max-Age': '600',
  });
  res.end();
}

/**
 * Hosted projects sit behind nginx, whose header buffers (8 KiB each) refuse a
 * request line that does not fit one of them with 414. The line is the
 * method, the target and the protocol with its line end.
 */
export const MAX_REQUEST_LINE = 8 * 1024;

export function requestLineTooLong(req: IncomingMessage): boolean {
  const line = (req.method ?? '').length + 1 + Buffer.byteLength(req.url ?? '', 'latin1') + ` HTTP/${req.httpVersion}\r\n`.length;
  return line > MAX_REQUEST_LINE;
}

const LONG_URI_REPLY = (() => {
  const body = JSON.stringify({ message: 'URI too long' });
  return `HTTP/1.1 414 URI Too Long\r\nContent-Type: application/json; charset=utf-8\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`;
})();

/** The same answer on a bare socket (a WebSocket upgrade). */
export function refuseLongRequestLine(socket: Duplex): void {
  socket.end(LONG_URI_REPLY);
}

/**
 * What a client hears when its request cannot be parsed. A head beyond even
 * the server's generous limit gets 431 when the packet shows a whole request
 * line that fits the line limit, and 414 otherwise (the line is what overran,
 * or the packet no longer shows it: a head that long is nearly always a
 * URL); the connection closes.
 */
export function answerOversizedHead(err: Error & { code?: string; rawPacket?: Buffer }, socket: Duplex): void {
  if (!socket.writable || err.code === 'ECONNRESET') return void socket.destroy();
  if (err.code === 'HPE_HEADER_OVERFLOW') {
    const start = err.rawPacket?.subarray(0, MAX_REQUEST_LINE).toString('latin1') ?? '';
    if (/^[A-Z]+ \S+ HTTP\/1\.[01]\r\n/.test(start)) {
      socket.end('HTTP/1.1 431 Request Header Fields Too Large\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
      return;
    }
    return refuseLongRequestLine(socket);
  }
  const status = err.code === 'HPE_REQUEST_TIMEOUT' ? '408 Request Timeout' : '400 Bad Request';
  socket.end(`HTTP/1.1 ${status}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n`);
}

export class HttpError extends Error {
  constructor(
    readonly status: number,
    readonly body: unknown,
    readonly headers: Record<string, string> = {},
  ) {
    super(typeof body === 'object' && body && 'message' in body ? String((body as { message: unknown }).message) : `HTTP ${status}`);
  }
}

export function sendJson(res: ServerResponse, status: number, body: unknown, headers: Record<string, string> = {}): void {
  const text = body === undefined ? '' : JSON.stringify(body);
  sendText(res, status, text, { 'Content-Type': 'application/json; charset=utf-8', ...headers });
}

export function sendText(res: ServerResponse, status: number, text: string | Buffer, headers: Record<string, string> = {}): void {
  const buf = typeof text === 'string' ? Buffer.from(text) : text;
  res.writeHead(status, { ...headers, 'Content-Length': String(buf.length) });
  res.end(res.req.method === 'HEAD' ? undefined : buf);
}

export async function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    size += (chunk as Buffer).length;
    if (size > limit) throw new HttpError(413, { statusCode: '413', error: 'Payload too large', message: 'The object exceeded the maximum allowed size' });
    chunks.push(chunk as Buffer);
  }
  return Buffer.concat(chunks);
}

export interface Caller {
  role: 'anon' | 'authenticated' | 'service_role';
  claims: Claims;
  /** The raw bearer token (API key or user JWT). */
  token: string;
}

export class AuthError extends Error {
  constructor(
    message: string,
    readonly expired: boolean,
  ) {
    super(message);
  }
}

/** Maps an API key to its role, or null when it is not one of ours. */
export function apiKeyRole(key: string, secrets: Secrets): 'anon' | 'service_role' | null {
  if (key === secrets.anonKey) return 'anon';
  if (key === secrets.serviceKey) return 'service_role';
  if (key.split('.').length === 3) {
    try {
      const c = verifyJwt(key, secrets.jwtSecret);
      if (c.role === 'anon' || c.role === 'service_role') return c.role;
    } catch {
      /* not ours */
    }
  }
  return null;
}

/**
 * Resolves the caller of a request from a bearer token: an API key means its
 * role; otherwise a JWT signed with our secret carrying one of the API roles.
 */
export function callerFromToken(token: string, secrets: Secrets): Caller {
  const keyRole = apiKeyRole(token, secrets);
  if (keyRole) return { role: keyRole, claims: { role: keyRole }, token };
  let claims: Claims;
  try {
    claims = verifyJwt(token, secrets.jwtSecret);
  } catch (e) {
    throw new AuthError(e instanceof JwtError ? e.message : 'invalid JWT', e instanceof JwtError && e.expired);
  }
  const role = String(claims.role ?? '');
  if (!API_ROLES.has(role)) throw new AuthError(`invalid JWT: role ${JSON.stringify(role)} is not allowed`, false);
  return { role: role as Caller['role'], claims, token };
}

export function bearer(req: IncomingMessage): string | null {
  const h = req.headers.authorization;
  if (!h) return null;
  const m = /^Bearer\s+(.+)$/i.exec(h);
  return m ? m[1].trim() : null;
}

export function apiKeyOf(req: IncomingMessage, url: URL): string | null {
  const h = req.headers.apikey;
  if (typeof h === 'string' && h) return h;
  return url.searchParams.get('apikey');
}
