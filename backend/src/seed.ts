// Development seed: demo users that can sign in by e-mail code, then the demo
// data (rooms with pages and forms, chats, tags, permissions) once per data
// folder, run as the superuser after the migrations.
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import type pg from 'pg';
import { inTransaction } from './db.js';

export const DEMO_SQL = resolve(new URL('.', import.meta.url).pathname, '../../seed/demo.sql');
/** The larger team, for looking at screens with realistic amounts and for benchmarks. */
export const TEAM_SQL = resolve(new URL('.', import.meta.url).pathname, '../../seed/team.sql');

export const DEMO_USERS = [
  { email: 'ann@example.com', name: 'Ann Archer' },
  { email: 'ben@example.com', name: 'Ben Baker' },
  { email: 'cleo@example.com', name: 'Cleo Cruz' },
];

export async function seed(admin: pg.Pool, seedSql: string | undefined, team: boolean, log: (line: string) => void): Promise<void> {
  for (const u of DEMO_USERS) {
    await admin.query(
      `insert into auth.users (email, email_confirmed_at, raw_user_meta_data) values ($1, now(), $2)
       on conflict (email) do nothing`,
      [u.email, JSON.stringify({ display_name: u.name })],
    );
  }
  for (const file of [DEMO_SQL, team ? TEAM_SQL : undefined, seedSql]) {
    if (!file || !existsSync(file)) continue;
    const name = `seed:${file === DEMO_SQL ? 'demo.sql' : file === TEAM_SQL ? 'team.sql' : 'project seed.sql'}`;
    const done = await admin.query('select 1 from standin_meta.migrations where name = $1', [name]);
    if (done.rowCount) continue;
    try {
      await inTransaction(admin, async (db) => {
        await db.query(readFileSync(file, 'utf8'));
        await db.query('insert into standin_meta.migrations (name) values ($1)', [name]);
        return { commit: true, result: undefined };
      });
      log(`applied seed ${file}`);
    } catch (e) {
      // Demo data must not keep the stand-in from starting; it is retried on the next start.
      log(`seed ${file} skipped: ${(e as Error).message}`);
    }
  }
  log(
    `demo users: ${DEMO_USERS.map((u) => u.email).join(', ')}${team ? ', team001@example.com … team200@example.com' : ''} (sign in by code; codes are printed here)`,
  );
}
