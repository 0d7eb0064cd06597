// The interface's path: the client's browser bundle in headless Chromium, on a
// page whose origin differs from the stand-in's, so every call goes through
// CORS preflights and exposed headers, and realtime through a browser socket.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { createServer, type Server } from 'node:http';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { chromium, type BrowserContext } from 'playwright-core';
import { conversation, latestCode, ready, signIn, uniqueEmail, type User } from './helpers.js';

const require = createRequire(import.meta.url);
const bundle = readFileSync(join(require.resolve('@supabase/supabase-js').replace(/dist\/.*$/, ''), 'dist/umd/supabase.js'));

let server: Server;
let pageOrigin = '';
let browser: BrowserContext;
let profileDir = '';
let bob: User;

before(async () => {
  server = createServer((req, res) => {
    if (req.url === '/supabase.js') {
      res.writeHead(200, { 'content-type': 'text/javascript' });
      res.end(bundle);
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end('<!doctype html><title>t</title><script src="/supabase.js"></script>');
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', () => r()));
  const addr = server.address();
  pageOrigin = `http://localhost:${typeof addr === 'object' && addr ? addr.port : 0}`;
  profileDir = mkdtempSync(join(tmpdir(), 'tallowin-chromium-'));
  // A fresh profile folder per run (passed as --user-data-dir by the launcher).
  browser = await chromium.launchPersistentContext(profileDir, {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
  });
  bob = await signIn('bob');
});

after(async () => {
  if (bob) {
    await bob.client.removeAllChannels();
    bob.client.realtime.disconnect();
  }
  await browser?.close();
  server?.close();
  if (profileDir) rmSync(profileDir, { recursive: true, force: true });
});

test('sign-in, counts, writes, storage and realtime work from a page on another origin', async () => {
  const page = await browser.newPage();
  await page.goto(pageOrigin + '/');
  const email = uniqueEmail('browser');
  await page.evaluate(
    async ([url, key, email]) => {
      const w = window as unknown as { sb: any; supabase: any };
      w.sb = w.supabase.createClient(url, key, { db: { schema: 'fixture' } });
      const r = await w.sb.auth.signInWithOtp({ email });
      if (r.error) throw new Error(r.error.message);
    },
    [ready.url, ready.anonKey, email],
  );
  const code = await latestCode(email);

  const result = await page.evaluate(
    async ([email, code]) => {
      const sb = (window as unknown as { sb: any }).sb;
      const wrong = await sb.auth.verifyOtp({ email, token: code === '000000' ? '111111' : '000000', type: 'email' });
      const ok = await sb.auth.verifyOtp({ email, token: code, type: 'email' });
      if (ok.error) throw new Error(ok.error.message);
      const uid = ok.data.user.id;
      const stored = JSON.parse(localStorage.getItem('sb-127-auth-token') ?? 'null');
      const prof = await sb.from('profiles').insert({ id: uid, display_name: 'browser' }).select('id').single();
      const head = await sb.from('profiles').select('*', { count: 'exact', head: true });
      const file = new File([new Uint8Array([1, 2, 3])], 'pic.png', { type: 'image/png' });
      const up = await sb.storage.from('fixture-avatars').upload(`${uid}/pic.png`, file, { upsert: true });
      const signed = await sb.storage.from('fixture-avatars').createSignedUrl(`${uid}/pic.png`, 60);
      const bytes = signed.data ? [...new Uint8Array(await (await fetch(signed.data.signedUrl)).arrayBuffer())] : null;
      return {
        uid,
        wrongCode: wrong.error?.code,
        storedUser: stored?.user?.id,
        profileError: prof.error?.message ?? null,
        count: head.count,
        uploadError: up.error?.message ?? null,
        bytes,
      };
    },
    [email, code],
  );
  assert.equal(result.wrongCode, 'otp_expired', 'the error code needs the exposed version header');
  assert.equal(result.storedUser, result.uid);
  assert.equal(result.profileError, null);
  assert.ok(typeof result.count === 'number' && result.count >= 2, 'the count needs the exposed Content-Range');
  assert.equal(result.uploadError, null);
  assert.deepEqual(result.bytes, [1, 2, 3]);
  // Each call above carried custom headers across origins, so the browser only
  // sent it after a successful preflight; a global header must be allowed too.
  const pre = await fetch(`${ready.url}/rest/v1/profiles`, {
    method: 'OPTIONS',
    headers: {
      origin: pageOrigin,
      'access-control-request-method': 'PATCH',
      'access-control-request-headers': 'apikey,x-app-trace',
    },
  });
  assert.equal(pre.headers.get('access-control-allow-origin'), pageOrigin);
  assert.match(pre.headers.get('access-control-allow-headers') ?? '', /x-app-trace/);
  assert.match(pre.headers.get('access-control-allow-methods') ?? '', /PATCH/);

  // Realtime from the browser: a table change and a broadcast from a Node client.
  const room = await conversation('browser room', [bob, { id: result.uid } as User]);
  await page.evaluate(async (room) => {
    const w = window as unknown as { sb: any; got: unknown[] };
    w.got = [];
    await new Promise<void>((resolve, reject) => {
      w.sb
        .channel(`room-${room}`)
        .on('postgres_changes', { event: 'INSERT', schema: 'fixture', table: 'messages', filter: `conversation_id=eq.${room}` }, (p: any) =>
          w.got.push(p.new.body),
        )
        .on('broadcast', { event: 'poke' }, (m: any) => w.got.push(m.payload.n))
        .subscribe((s: string, e: Error) => (s === 'SUBSCRIBED' ? resolve() : s !== 'CLOSED' && reject(e ?? new Error(s))));
    });
  }, room);
  const ch = bob.client.channel(`room-${room}`);
  await new Promise<void>((r) => ch.subscribe((s) => s === 'SUBSCRIBED' && r()));
  await ch.send({ type: 'broadcast', event: 'poke', payload: { n: 7 } });
  await bob.client.from('messages').insert({ conversation_id: room, body: 'to the browser' });
  await page.waitForFunction(() => (window as unknown as { got: unknown[] }).got.length >= 2, null, { timeout: 5000 });
  const got = await page.evaluate(() => (window as unknown as { got: unknown[] }).got);
  assert.deepEqual([...got].sort(), [7, 'to the browser'].sort());
  await bob.client.removeAllChannels();
  bob.client.realtime.disconnect();
});
