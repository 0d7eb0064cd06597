// The limits a hosted project puts on the REST interface: at most 1,000 rows
// per response, request lines of at most 8 KiB, and statement time limits of
// the API roles.
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { request } from 'node:http';
import { client, ready, service, signIn, type User } from './helpers.js';

let ann: User;

before(async () => {
  ann = await signIn('ann');
});

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

describe('row cap', () => {
  test('table and view reads: cut at 1,000 silently, smaller limits and ranges as asked, paging past the cap', async () => {
    const anon = client();
    const cases: Array<[string, () => PromiseLike<{ data: unknown; error: unknown; count?: number | null; status: number }>, number[], number | null, number]> =
      [
        ['whole table', () => anon.from('numbers').select('n').order('n'), range(1, 1000), null, 200],
        ['whole table, counted', () => anon.from('numbers').select('n', { count: 'exact' }).order('n'), range(1, 1000), 2500, 206],
        ['smaller limit', () => anon.from('numbers').select('n').order('n').limit(7), range(1, 7), null, 200],
        ['range past the cap', () => anon.from('numbers').select('n').order('n').range(2400, 2599), range(2401, 2500), null, 200],
        ['range wider than the cap', () => anon.from('numbers').select('n', { count: 'exact' }).order('n').range(500, 2499), range(501, 1500), 2500, 206],
        ['filtered below the cap', () => anon.from('numbers').select('n', { count: 'exact' }).gt('n', 2000).order('n'), range(2001, 2500), 500, 200],
        ['view', () => anon.from('even_numbers').select('n').order('n'), range(1, 1000).map((i) => 2 * i), null, 200],
      ];
    for (const [name, run, want, count, status] of cases) {
      const r = await run();
      assert.equal(r.error, null, `${name}: ${JSON.stringify(r.error)}`);
      assert.deepEqual(
        (r.data as Array<{ n: number }>).map((x) => x.n),
        want,
        name,
      );
      assert.equal(r.count ?? null, count, name);
      assert.equal(r.status, status, name);
    }
  });

  test('Content-Range names the rows returned', async () => {
    const get = async (query: string) => {
      const res = await fetch(`${ready.url}/rest/v1/numbers?${query}`, {
        headers: { apikey: ready.anonKey, 'accept-profile': 'fixture', prefer: 'count=exact' },
      });
      return res.headers.get('content-range');
    };
    assert.equal(await get('select=n&order=n'), '0-999/2500');
    assert.equal(await get('select=n&order=n&offset=2000'), '2000-2499/2500');
    assert.equal(await get('select=n&order=n&offset=1000&limit=5000'), '1000-1999/2500');
    assert.equal(await get('select=n&order=n&offset=2500'), '*/2500');
  });

  test('an offset past a counted total is refused as PostgREST refuses it; uncounted, it is an empty page', async () => {
    const anon = client();
    const counted = await anon.from('numbers').select('n', { count: 'exact' }).range(3000, 3009);
    assert.equal(counted.status, 416);
    assert.equal(counted.error?.code, 'PGRST103');
    const plain = await anon.from('numbers').select('n').range(3000, 3009);
    assert.deepEqual([plain.status, plain.data], [200, []]);
  });

  test('set-returning calls: capped, and ordered, filtered and paged as asked', async () => {
    const anon = client();
    type Rows = Array<Record<string, number>>;
    const cases: Array<[string, () => PromiseLike<{ data: unknown; error: unknown; count?: number | null }>, unknown[], number | null]> = [
      ['rows, whole', () => anon.rpc('number_rows', { upto: 2500 }), range(1, 1000), null],
      [
        'rows, newest first, a page',
        () => anon.rpc('number_rows', { upto: 2500 }).order('n', { ascending: false }).range(0, 4),
        range(2496, 2500).reverse(),
        null,
      ],
      ['rows, past the cap', () => anon.rpc('number_rows', { upto: 2500 }).order('n').range(1500, 1502), [1501, 1502, 1503], null],
      ['rows, filtered and counted', () => anon.rpc('number_rows', { upto: 2500 }, { count: 'exact' }).gt('n', 1200).order('n'), range(1201, 2200), 1300],
      ['rows, read by GET', () => anon.rpc('number_rows', { upto: 1500 }, { get: true }).order('n').range(998, 1001), [999, 1000, 1001, 1002], null],
      ['table of columns, filtered', () => anon.rpc('number_squares', { upto: 3000 }).select('square').eq('n', 12), [144], null],
      ['table of columns, whole', () => anon.rpc('number_squares', { upto: 3000 }), range(1, 1000), null],
      ['scalars, whole', () => anon.rpc('number_values', { upto: 3000 }), range(1, 1000), null],
      ['scalars, a page past the cap', () => anon.rpc('number_values', { upto: 3000 }, { count: 'exact' }).range(1995, 1999), range(1996, 2000), 3000],
    ];
    for (const [name, run, want, count] of cases) {
      const r = await run();
      assert.equal(r.error, null, `${name}: ${JSON.stringify(r.error)}`);
      const got = (r.data as Rows | number[]).map((x) => (typeof x === 'number' ? x : 'square' in x && !('n' in x) ? x.square : x.n));
      assert.deepEqual(got, want, name);
      assert.equal(r.count ?? null, count, name);
    }
  });

  test('writes that return their rows are not cut', async () => {
    const s = service();
    const rows = range(1, 1200).map((n) => ({ topic: 'nobody-listens', n, private: false }));
    const { data, error } = await s.from('pings').insert(rows).select('n');
    assert.equal(error, null);
    assert.equal(data!.length, 1200);
  });
});

/** A GET with exactly the given target, so the request line's length is known to the byte. */
function rawGet(target: string, headers: Record<string, string> = {}): Promise<{ status: number; body: string }> {
  const { hostname, port } = new URL(ready.url);
  return new Promise((resolve, reject) => {
    const req = request({ host: hostname, port, path: target, method: 'GET', headers: { apikey: ready.anonKey, ...headers } }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (d) => (body += d));
      res.on('end', () => resolve({ status: res.statusCode ?? 0, body }));
    });
    req.on('error', reject);
    req.end();
  });
}

describe('request line limit', () => {
  // "GET " + target + " HTTP/1.1\r\n", the target asking for n = 1 written with leading zeros.
  const targetFor = (lineBytes: number) => {
    const base = '/rest/v1/numbers?select=n&n=eq.';
    return base + '1'.padStart(lineBytes - 'GET '.length - ' HTTP/1.1\r\n'.length - base.length, '0');
  };

  test('a line over 8 KiB gets 414 with a JSON message, at every length the server can hear', async () => {
    const cases: Array<[string, number, number]> = [
      ['exactly 8 KiB', 8192, 200],
      ['one byte over', 8193, 414],
      ['within Node’s default head limit', 15 * 1024, 414],
      ['past Node’s default head limit', 20 * 1024, 414],
      ['past the server’s whole head limit', 300 * 1024, 414],
    ];
    for (const [name, bytes, status] of cases) {
      const r = await rawGet(targetFor(bytes), { authorization: `Bearer ${ann.accessToken}`, 'accept-profile': 'fixture' });
      assert.equal(r.status, status, name);
      if (status === 414) assert.deepEqual(JSON.parse(r.body), { message: 'URI too long' }, name);
    }
  });

  test('the client sees a 414 for a filter list too long for the line', async () => {
    const ids = range(1, 2000).map((i) => `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`);
    const { error, status } = await ann.client.from('messages').select('id').in('author_id', ids);
    assert.equal(status, 414);
    assert.equal(error?.message, 'URI too long');
  });

  test('a realtime upgrade with an over-long line gets 414 too', async () => {
    const target = `/realtime/v1/websocket?apikey=${ready.anonKey}&vsn=1.0.0&pad=${'p'.repeat(9000)}`;
    const r = await rawGet(target, {
      connection: 'Upgrade',
      upgrade: 'websocket',
      'sec-websocket-version': '13',
      'sec-websocket-key': 'dGhlIHNhbXBsZSBub25jZQ==',
    });
    assert.equal(r.status, 414);
  });
});

describe('statement time limits', () => {
  test('each role’s limit applies to table reads and calls: anon 3 s, authenticated 8 s, service role none', async () => {
    const callers: Array<[string, ReturnType<typeof client>, string]> = [
      ['anon', client(), '3s'],
      ['authenticated', ann.client, '8s'],
      ['service_role', service(), '0'],
    ];
    for (const [role, c, want] of callers) {
      const viaTable = await c.from('current_limits').select('statement_timeout').single();
      assert.equal(viaTable.error, null, role);
      assert.equal(viaTable.data!.statement_timeout, want, `${role}, table read`);
      const viaCall = await c.rpc('limits').single();
      assert.equal(viaCall.error, null, role);
      assert.equal((viaCall.data as { statement_timeout: string }).statement_timeout, want, `${role}, call`);
    }
  });

  test('a signed-in call past 8 s is cancelled: 500 with code 57014', async () => {
    const started = performance.now();
    const { data, error, status } = await ann.client.rpc('nap', { seconds: 9 });
    assert.equal(data, null);
    assert.equal(status, 500);
    assert.equal(error?.code, '57014');
    assert.match(error!.message, /statement timeout/);
    assert.ok(performance.now() - started < 8900, 'cancelled before the sleep ended');
  });
});
