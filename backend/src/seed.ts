// Development seed: demo users that can sign in by e-mail code, then the
// project's SQL seed file (rooms, pages, forms, tags, permissions) once per
// data folder, run as the superuser after the migrations.
import { existsSync, readFileSync } from 'node:fs';
import type pg from 'pg';

export const DEMO_USERS = [
  { email: 'ann@example.com', name: 'Ann Archer' },
  { email: 'ben@example.com', name: 'Ben Baker' },
  { email: 'cleo@example.com', name: 'Cleo Cruz' },
];

export async function seed(admin: pg.Pool, seedSql: string | undefined, log: (line: string) => void): Promise<void> {
  for (const u of DEMO_USERS) {
    await admin.query(
      `insert into auth.users (email, email_confirmed_at, raw_user_meta_data) values ($1, now(), $2)
       on conflict (email) do nothing`, [u.email, JSON.stringify({ display_name: u.name })]);
  }
  if (seedSql && existsSync(seedSql)) {
    const done = await admin.query(`select 1 from standin_meta.migrations where name = 'seed'`);
    if (!done.rowCount) {
      const db = await admin.connect();
      try {
        await db.query('begin');
        await db.query(readFileSync(seedSql, 'utf8'));
        await db.query(`insert into standin_meta.migrations (name) values ('seed')`);
        await db.query('commit');
        log(`applied seed ${seedSql}`);
      } catch (e) {
        await db.query('rollback');
        throw new Error(`seed ${seedSql} failed: ${(e as Error).message}`);
      } finally {
        db.release();
      }
    }
  }
  log(`demo users: ${DEMO_USERS.map((u) => u.email).join(', ')} (sign in by code; codes are printed here)`);
}
