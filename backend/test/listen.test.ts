import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { ready } from './helpers.js';

/** Listening sockets on `port` from /proc/net/tcp{,6}: their local addresses in hex. */
function listeners(port: number): string[] {
  const out: string[] = [];
  for (const file of ['/proc/net/tcp', '/proc/net/tcp6']) {
    for (const line of readFileSync(file, 'utf8').split('\n').slice(1)) {
      const f = line.trim().split(/\s+/);
      if (f.length < 4 || f[3] !== '0A') continue;
      const [addr, p] = f[1].split(':');
      if (parseInt(p, 16) === port) out.push(addr);
    }
  }
  return out;
}

test('the gateway and the database listen on 127.0.0.1 only', () => {
  const gatewayPort = Number(new URL(ready.url).port);
  for (const port of [gatewayPort, ready.dbPort]) {
    const addrs = listeners(port);
    assert.ok(addrs.length > 0, `something listens on ${port}`);
    assert.deepEqual([...new Set(addrs)], ['0100007F'], `port ${port} listens only on 127.0.0.1`);
  }
});
