import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import pg from 'pg';
import { migrate } from '../src/cluster.js';
import { adminQuery, ready, secrets } from './helpers.js';

const DB = 'migration_runner_test';
let dir = '';
let db: pg.Client;

before(async () => {
  await adminQuery(`drop database if exists ${DB}`);
  await adminQuery(`create database ${DB}`);
  db = new pg.Client({ host: '127.0.0.1', port: ready.dbPort, user: 'postgres', password: secrets.superuserPassword, database: DB });
  await db.connect();
  dir = mkdtempSync(join(tmpdir(), 'migrations-'));
});

after(async () => {
  await db?.end();
  await adminQuery(`drop database if exists ${DB}`);
  rmSync(dir, { recursive: true, force: true });
});

test('migrations run in file-name order, once each; a failing one changes nothing and stops the run', async () => {
  const quiet = () => undefined;
  writeFileSync(join(dir, '20260102_second.sql'), `insert into public.steps values ('second');`);
  writeFileSync(join(dir, '20260101_first.sql'), `create table public.steps (name text); insert into public.steps values ('first');`);
  writeFileSync(join(dir, 'notes.txt'), 'not a migration');
  await migrate(db, secrets as never, [dir], quiet);
  await migrate(db, secrets as never, [dir], quiet);
  const steps = async () => (await db.query('select name from public.steps')).rows.map((r) => r.name);
  assert.deepEqual(await steps(), ['first', 'second']);

  writeFileSync(join(dir, '20260103_broken.sql'), `insert into public.steps values ('third'); select no_such_function();`);
  writeFileSync(join(dir, '20260104_after.sql'), `insert into public.steps values ('fourth');`);
  await assert.rejects(migrate(db, secrets as never, [dir], quiet), /20260103_broken.sql failed/);
  assert.deepEqual(await steps(), ['first', 'second']);
  const recorded = (await db.query('select name from standin_meta.migrations order by name')).rows.map((r) => r.name);
  assert.deepEqual(recorded, ['20260101_first.sql', '20260102_second.sql', 'base', 'base:realtime-broadcast', 'base:role-limits']);
  // The base schema a hosted project provides is in place.
  const base = await db.query(`select to_regclass('auth.users') is not null as users, to_regclass('storage.objects') is not null as objects,
    exists(select 1 from pg_publication where pubname = 'supabase_realtime') as publication`);
  assert.deepEqual(base.rows[0], { users: true, objects: true, publication: true });
});

test('a database made before a later base part gets that part, ahead of the migrations still to run', async () => {
  const quiet = () => undefined;
  rmSync(join(dir, '20260103_broken.sql'));
  await db.query(`delete from standin_meta.migrations where name = 'base:realtime-broadcast'`);
  await db.query('drop function realtime.send(jsonb, text, text, boolean)');
  writeFileSync(join(dir, '20260105_uses_send.sql'), `select realtime.send('{}', 'probe', 'nobody', false);`);
  await migrate(db, secrets as never, [dir], quiet);
  const r = await db.query(`select to_regprocedure('realtime.send(jsonb, text, text, boolean)') is not null as present`);
  assert.equal(r.rows[0].present, true);
});
