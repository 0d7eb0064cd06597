import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { signJwt } from '../src/jwt.js';
import { adminQuery, client, latestCode, ready, secrets, signIn, uniqueEmail } from './helpers.js';

describe('sign-in by e-mail code', () => {
  test('a new address gets a user, the code yields a session with the claims row security needs', async () => {
    const c = client();
    const email = uniqueEmail('ann');
    assert.equal((await c.auth.signInWithOtp({ email })).error, null);
    const code = await latestCode(email);
    assert.match(code, /^\d{6}$/);
    const { data, error } = await c.auth.verifyOtp({ email, token: code, type: 'email' });
    assert.equal(error, null);
    const s = data.session!;
    assert.ok(s.access_token && s.refresh_token && s.expires_in > 0 && s.expires_at);
    assert.equal(s.user.email, email);
    const claims = JSON.parse(Buffer.from(s.access_token.split('.')[1], 'base64url').toString());
    assert.equal(claims.sub, s.user.id);
    assert.equal(claims.role, 'authenticated');
    assert.equal(claims.aud, 'authenticated');
    assert.equal(claims.email, email);
    assert.ok(claims.session_id && claims.exp > Date.now() / 1000);
    const me = await c.auth.getUser();
    assert.equal(me.data.user?.id, s.user.id);
    // The database sees the same identity.
    const who = await c.rpc('whoami');
    assert.deepEqual(who.data, { uid: s.user.id, role: 'authenticated' });
  });

  test('shouldCreateUser:false refuses an unknown address', async () => {
    const { error } = await client().auth.signInWithOtp({ email: uniqueEmail('nobody'), options: { shouldCreateUser: false } });
    assert.equal(error?.status, 422);
  });

  test('wrong, expired, reused and over-guessed codes are refused', async () => {
    const c = client();
    const cases: Array<[string, (email: string, code: string) => Promise<string>]> = [
      ['wrong', async (_e, code) => String((Number(code) + 1) % 1_000_000).padStart(6, '0')],
      [
        'expired',
        async (e, code) => {
          await adminQuery(
            `update auth.one_time_codes set expires_at = now() - interval '1 second'
          where user_id = (select id from auth.users where email = $1)`,
            [e],
          );
          return code;
        },
      ],
      [
        'reused',
        async (e, code) => {
          assert.equal((await c.auth.verifyOtp({ email: e, token: code, type: 'email' })).error, null);
          return code;
        },
      ],
      [
        'guessed too often',
        async (e, code) => {
          for (let i = 0; i < 5; i++) await c.auth.verifyOtp({ email: e, token: '000000' === code ? '111111' : '000000', type: 'email' });
          return code;
        },
      ],
    ];
    for (const [name, arrange] of cases) {
      const email = uniqueEmail('code');
      await c.auth.signInWithOtp({ email });
      const token = await arrange(email, await latestCode(email));
      const { data, error } = await c.auth.verifyOtp({ email, token, type: 'email' });
      assert.equal(data.session, null, name);
      assert.equal(error?.status, 403, name);
      assert.equal(error?.code, 'otp_expired', name);
    }
  });

  test('codes to one address are rate limited', async () => {
    const c = client();
    const email = uniqueEmail('flood');
    const statuses: Array<number | undefined> = [];
    for (let i = 0; i < 11; i++) statuses.push((await c.auth.signInWithOtp({ email })).error?.status);
    assert.deepEqual(statuses, [...Array(10).fill(undefined), 429]);
  });

  test('the outbox endpoint needs the secret key', async () => {
    const r = await fetch(`${ready.url}/auth/v1/outbox`, { headers: { apikey: ready.anonKey } });
    assert.equal(r.status, 403);
  });

  test('health answers without a key', async () => {
    const r = await fetch(`${ready.url}/auth/v1/health`);
    assert.equal(r.status, 200);
  });
});

describe('sessions', () => {
  test('refresh rotates the refresh token; the old one ends the session', async () => {
    const u = await signIn('rita');
    const { data, error } = await u.client.auth.refreshSession();
    assert.equal(error, null);
    assert.notEqual(data.session!.refresh_token, u.refreshToken);
    const replay = await client().auth.refreshSession({ refresh_token: u.refreshToken });
    assert.equal(replay.error?.status, 400);
    // Reuse of a rotated token is treated as theft: the newer token dies too.
    const after = await client().auth.refreshSession({ refresh_token: data.session!.refresh_token });
    assert.equal(after.error?.status, 400);
  });

  test('local sign-out ends this session only; global ends all', async () => {
    const email = uniqueEmail('sam');
    const first = await signIn('sam', { email });
    const second = await signIn('sam', { email });
    const third = await signIn('sam', { email });
    assert.equal((await first.client.auth.signOut({ scope: 'local' })).error, null);
    const refused = await client().auth.refreshSession({ refresh_token: first.refreshToken });
    assert.equal(refused.error?.code, 'refresh_token_not_found');
    assert.equal((await second.client.auth.getUser()).error, null);

    assert.equal((await second.client.auth.signOut({ scope: 'global' })).error, null);
    for (const u of [second, third]) {
      const r = await client().auth.refreshSession({ refresh_token: u.refreshToken });
      assert.equal(r.error?.status, 400);
    }
    const gone = await fetch(`${ready.url}/auth/v1/user`, { headers: { apikey: ready.anonKey, authorization: `Bearer ${third.accessToken}` } });
    assert.equal(gone.status, 403);
    assert.equal((await gone.json()).code, 'session_not_found');
    // The signed-out access token no longer reaches the data either.
    const rest = await fetch(`${ready.url}/rest/v1/profiles?select=id`, {
      headers: { apikey: ready.anonKey, authorization: `Bearer ${third.accessToken}`, 'accept-profile': 'fixture' },
    });
    assert.equal(rest.status, 401);
  });
});

describe('token checks', () => {
  const now = () => Math.floor(Date.now() / 1000);
  const rest = (token: string) => fetch(`${ready.url}/rest/v1/profiles?select=id`, { headers: { apikey: ready.anonKey, authorization: `Bearer ${token}` } });

  test('expired, forged and role-escalating tokens are refused by REST and auth', async () => {
    const u = await signIn('tom');
    const claims = JSON.parse(Buffer.from(u.accessToken.split('.')[1], 'base64url').toString());
    const cases: Array<[string, string, string]> = [
      ['expired', signJwt({ ...claims, exp: now() - 5 }, secrets.jwtSecret), 'PGRST301'],
      ['forged', signJwt({ ...claims, exp: now() + 600 }, 'not-the-secret'), 'PGRST303'],
      [
        'tampered',
        u.accessToken.replace(/\.[^.]+\./, '.' + Buffer.from(JSON.stringify({ ...claims, role: 'service_role' })).toString('base64url') + '.'),
        'PGRST303',
      ],
      ['superuser role', signJwt({ ...claims, role: 'postgres' }, secrets.jwtSecret), 'PGRST303'],
      ['no signature', u.accessToken.split('.').slice(0, 2).join('.') + '.', 'PGRST303'],
    ];
    for (const [name, token, code] of cases) {
      const r = await rest(token);
      assert.equal(r.status, 401, name);
      assert.equal((await r.json()).code, code, name);
      const a = await fetch(`${ready.url}/auth/v1/user`, { headers: { apikey: ready.anonKey, authorization: `Bearer ${token}` } });
      assert.equal(a.status, 403, name);
    }
    assert.equal((await rest(u.accessToken)).status, 200);
  });

  test('a request without a known API key is refused', async () => {
    const r = await fetch(`${ready.url}/rest/v1/profiles`, { headers: { apikey: 'sb_publishable_wrong' } });
    assert.equal(r.status, 401);
    const a = await fetch(`${ready.url}/auth/v1/otp`, { method: 'POST', body: '{}', headers: { apikey: 'nope' } });
    assert.equal(a.status, 401);
  });
});
