// The bookkeeping of removals left to deleted accounts, without a server.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { AccountRemovals, storageObjectsOf } from '../src/removals.js';
import type { Caller } from '../src/http.js';

const user = (sub: string, session_id: string, exp: number): Caller => ({ role: 'authenticated', claims: { sub, session_id, exp }, token: 't' });

test('only lists of {bucket, path} count as storage objects', () => {
  assert.deepEqual(storageObjectsOf('[{"bucket":"b","path":"p"}]'), [{ bucket: 'b', path: 'p' }]);
  for (const body of [null, '', '[]', '{"bucket":"b","path":"p"}', '[{"bucket":"b"}]', '[{"bucket":"b","path":1}]', '"x"', '[1]']) {
    assert.equal(storageObjectsOf(body), null, String(body));
  }
});

test('a grant serves its own session and user until the token expires, each object once', () => {
  let now = 100;
  const removals = new AccountRemovals(() => now);
  const dan = user('dan', 's1', 200);
  removals.grant(dan, [
    { bucket: 'b', path: 'x' },
    { bucket: 'b', path: 'y' },
  ]);
  removals.grant({ role: 'anon', claims: { role: 'anon' }, token: 'k' }, [{ bucket: 'b', path: 'z' }]);
  assert.deepEqual(removals.removable(dan, 'b', ['x', 'z']), ['x']);
  assert.deepEqual(removals.removable(dan, 'other', ['x']), []);
  assert.equal(removals.removable(user('eve', 's1', 200), 'b', ['x']), null);
  assert.equal(removals.removable(user('dan', 's2', 200), 'b', ['x']), null);
  removals.removed(dan, 'b', ['x']);
  assert.deepEqual(removals.removable(dan, 'b', ['x', 'y']), ['y']);
  now = 200;
  assert.equal(removals.removable(dan, 'b', ['y']), null);
});
