// PostgreSQL 15 cluster of the stand-in's own: initialised in <data>/pg, listening
// on a Unix socket in <data>/run and on 127.0.0.1:<port>, owned by the postgres
// system user when we run as root (initdb refuses root).
import { execFileSync } from 'node:child_process';
import { chmodSync, chownSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { userInfo } from 'node:os';
import pg from 'pg';
import type { Secrets } from './secrets.js';

const PG_BIN = process.env.PG_BIN ?? '/usr/lib/postgresql/15/bin';

export interface Cluster {
  dataDir: string;
  pgDir: string;
  socketDir: string;
  port: number;
}

function pgUser(): { uid: number; gid: number } | null {
  if (userInfo().uid !== 0) return null;
  const line = readFileSync('/etc/passwd', 'utf8')
    .split('\n')
    .find((l) => l.startsWith('postgres:'));
  if (!line) throw new Error('running as root needs the postgres system user (install postgresql-15)');
  const f = line.split(':');
  return { uid: Number(f[2]), gid: Number(f[3]) };
}

function runPg(tool: string, args: string[]): string {
  const bin = join(PG_BIN, tool);
  const owner = pgUser();
  const argv = owner ? ['runuser', '-u', 'postgres', '--', bin, ...args] : [bin, ...args];
  return execFileSync(argv[0], argv.slice(1), { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
}

function ownDir(path: string): void {
  mkdirSync(path, { recursive: true });
  const owner = pgUser();
  if (owner) chownSync(path, owner.uid, owner.gid);
  chmodSync(path, 0o700);
}

export function clusterPaths(dataDir: string, port: number): Cluster {
  const abs = resolve(dataDir);
  return { dataDir: abs, pgDir: join(abs, 'pg'), socketDir: join(abs, 'run'), port };
}

/** Creates the cluster on first use. The superuser password comes from the secrets file. */
export function initCluster(c: Cluster, secrets: Secrets): void {
  mkdirSync(c.dataDir, { recursive: true });
  // The postgres user must be able to reach the folders below the data folder.
  if (pgUser()) {
    chmodSync(c.dataDir, 0o755);
    try {
      execFileSync('runuser', ['-u', 'postgres', '--', 'test', '-x', c.dataDir], { stdio: 'ignore' });
    } catch {
      throw new Error(`the postgres user cannot reach ${c.dataDir}; choose a data folder whose parents are world-searchable (BACKEND_DATA)`);
    }
  }
  ownDir(c.socketDir);
  if (existsSync(join(c.pgDir, 'PG_VERSION'))) return;
  ownDir(c.pgDir);
  const pwFile = join(c.socketDir, 'initdb.pw');
  writeFileSync(pwFile, secrets.superuserPassword + '\n', { mode: 0o600 });
  const owner = pgUser();
  if (owner) chownSync(pwFile, owner.uid, owner.gid);
  try {
    runPg('initdb', ['-D', c.pgDir, '-U', 'postgres', '-E', 'UTF8', '--locale=C', '--auth-local=peer', '--auth-host=scram-sha-256', `--pwfile=${pwFile}`]);
  } finally {
    rmSync(pwFile, { force: true });
  }
}

export function startCluster(c: Cluster, opts: { fast?: boolean } = {}): void {
  const settings = [
    `-c listen_addresses=127.0.0.1`,
    `-p ${c.port}`,
    `-c unix_socket_directories=${c.socketDir}`,
    `-c max_connections=200`,
    `-c log_min_messages=warning`,
  ];
  // Test clusters are thrown away: durability buys nothing there.
  if (opts.fast) settings.push('-c fsync=off', '-c synchronous_commit=off', '-c full_page_writes=off');
  const pidFile = join(c.pgDir, 'postmaster.pid');
  if (existsSync(pidFile)) {
    try {
      runPg('pg_ctl', ['-D', c.pgDir, 'stop', '-m', 'fast', '-w']);
    } catch {
      /* stale pid file */
    }
  }
  runPg('pg_ctl', ['-D', c.pgDir, '-l', join(c.pgDir, 'server.log'), '-o', settings.join(' '), '-w', '-t', '60', 'start']);
}

export function stopCluster(c: Cluster): void {
  if (!existsSync(join(c.pgDir, 'postmaster.pid'))) return;
  try {
    runPg('pg_ctl', ['-D', c.pgDir, 'stop', '-m', 'fast', '-w', '-t', '30']);
  } catch (e) {
    process.stderr.write(`pg_ctl stop: ${(e as Error).message}\n`);
  }
}

export function adminConfig(c: Cluster, secrets: Secrets, database = 'postgres'): pg.PoolConfig {
  return { host: '127.0.0.1', port: c.port, user: 'postgres', password: secrets.superuserPassword, database };
}

export function authenticatorConfig(c: Cluster, secrets: Secrets): pg.PoolConfig {
  return { host: '127.0.0.1', port: c.port, user: 'authenticator', password: secrets.authenticatorPassword, database: 'postgres' };
}

const SQL_DIR = resolve(new URL('.', import.meta.url).pathname, '../../sql');

/**
 * What a hosted project provides before any migration, in the order it grew.
 * Each part runs once per database, so a data folder made before a later part
 * was written gets that part on its next start, before the project's
 * migrations that may use it.
 */
export const BASE_PARTS = [
  { name: 'base', file: join(SQL_DIR, 'base.sql') },
  { name: 'base:role-limits', file: join(SQL_DIR, 'role_limits.sql') },
  { name: 'base:realtime-broadcast', file: join(SQL_DIR, 'realtime_broadcast.sql') },
];

/**
 * Applies the base parts once each, then every `*.sql` file of each folder in
 * file-name order, recording each by folder-relative name so it runs once.
 */
export async function migrate(admin: pg.Client, secrets: Secrets, folders: string[], log = (s: string) => console.log(s)): Promise<void> {
  await admin.query(`create schema if not exists standin_meta`);
  await admin.query(`create table if not exists standin_meta.migrations (
    name text primary key, applied_at timestamptz not null default now())`);
  const applied = new Set((await admin.query('select name from standin_meta.migrations')).rows.map((r) => r.name as string));
  const pending: Array<{ name: string; file: string }> = [];
  for (const part of BASE_PARTS) if (!applied.has(part.name)) pending.push(part);
  for (const folder of folders) {
    if (!existsSync(folder)) continue;
    for (const f of readdirSync(folder)
      .filter((n) => n.endsWith('.sql'))
      .sort()) {
      if (!applied.has(f)) pending.push({ name: f, file: join(folder, f) });
    }
  }
  for (const m of pending) {
    await admin.query('begin');
    try {
      if (m.name === 'base') {
        const exists = await admin.query(`select 1 from pg_roles where rolname = 'authenticator'`);
        const pw = admin.escapeLiteral(secrets.authenticatorPassword);
        await admin.query(
          exists.rowCount ? `alter role authenticator with login noinherit password ${pw}` : `create role authenticator with login noinherit password ${pw}`,
        );
      }
      await admin.query(readFileSync(m.file, 'utf8'));
      await admin.query('insert into standin_meta.migrations (name) values ($1)', [m.name]);
      await admin.query('commit');
      log(`applied migration ${m.name}`);
    } catch (e) {
      await admin.query('rollback');
      throw new Error(`migration ${m.name} failed: ${(e as Error).message}`, { cause: e });
    }
  }
}
