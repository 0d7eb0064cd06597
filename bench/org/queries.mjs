// The interface's main reads at organisation size (bench/org/seed.sql): a
// fresh stand-in, the organisation seeded into it, then each read as the
// signed-in user (role authenticated, claims set, row security on) beside the
// same read as the tables' owner, who bypasses row security but keeps the
// claims so that auth.uid() still answers. Each figure is the median of
// several runs, round trip from this process, each run in a transaction of
// its own as the gateway runs a request. Goal per read: the user's time at
// most twice the owner's and at most 100 ms.
//
// Reads are written as the REST interface runs them (the stand-in wraps a
// select in json_agg); the chat functions the interface calls are reported
// as missing while the schema lacks them. For every read over its goal the
// plans of both sides, with buffers (and those of the statements inside a
// function), go to <build>/bench-org/explain.txt.
//   ORG_BENCH_RUNS   runs per figure (default 9)
//   ORG_BENCH_READY  the ready file of a stand-in already seeded with the
//                    organisation (serve --ready-file), measured instead of a
//                    fresh one, to try a change to the schema or the reads
import { createRequire } from "node:module";
import { mkdirSync, readFileSync, writeFileSync, appendFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { performance } from "node:perf_hooks";
import { removeDir, startBackend, tempDir, latestCode } from "../../ui/e2e/harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const require = createRequire(join(root, "backend/package.json"));
const pg = require("pg");

const RUNS = Number(process.env.ORG_BENCH_RUNS ?? 9);
const GOAL_MS = 100;
const GOAL_RATIO = 2;
const build = process.env.TALLOWIN_BUILD ?? join(root, "build");
const explainFile = join(build, "bench-org", "explain.txt");

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const seconds = (ms) => `${(ms / 1000).toFixed(1)} s`;

/** The stand-in's shape of a REST read: the rows as one JSON array. */
const asRest = (sql) => `select coalesce(json_agg(x), '[]'::json)::text as body from (${sql}) x`;

const TASK_COLUMNS = "id, title, notes, assignee_notes, status, priority, assignee_ids, due_date, time_zone, created_by, created_at, updated_at";
const EVENT_COLUMNS =
  "id, title, notes, location, repeat, time_zone, starts_at, ends_at, start_time, end_time, created_by, participant_ids, visibility, locked, tag_ids, alarm_minutes";

/** One connection that runs each statement as `who` in a transaction of its own. */
class Session {
  constructor(config) {
    this.client = new pg.Client(config);
    this.notices = [];
    this.client.on("notice", (n) => this.notices.push(n.message));
    // A failing query rejects; a connection lost between queries shows on the next one.
    this.client.on("error", () => {});
  }
  connect() {
    return this.client.connect();
  }
  end() {
    return this.client.end();
  }
  /** Runs `sql` as the user (row security on) or as the owner, timed alone. */
  async run(who, side, sql, params) {
    const c = this.client;
    await c.query("begin");
    try {
      await c.query("select set_config('request.jwt.claims', $1, true), set_config('request.jwt.claim.sub', $2, true)", [
        JSON.stringify({ sub: who.id, role: "authenticated", aud: "authenticated", email: who.email }),
        who.id,
      ]);
      if (side === "user") await c.query("set local role authenticated; set local statement_timeout = '8s'");
      this.notices.length = 0;
      const start = performance.now();
      const r = await c.query(sql, params);
      const ms = performance.now() - start;
      return { ms, rows: r.rows };
    } finally {
      await c.query("rollback");
    }
  }
}

async function main() {
  const work = tempDir("org-bench");
  const given = process.env.ORG_BENCH_READY;
  let backend;
  try {
    const started = performance.now();
    backend = given ? { ...JSON.parse(readFileSync(given, "utf8")), log: () => "", stop: async () => {} } : await startBackend(work);
    const secrets = JSON.parse(readFileSync(join(backend.dataDir, "secrets.json"), "utf8"));
    const config = { host: "127.0.0.1", port: backend.dbPort, user: "postgres", password: secrets.superuserPassword, database: "postgres" };
    const up = performance.now();

    const db = new pg.Client(config);
    db.on("error", () => {});
    await db.connect();
    if (!given) {
      await db.query("begin");
      await db.query(readFileSync(join(here, "seed.sql"), "utf8"));
      await db.query("commit");
      const seeded = performance.now();
      // Hint bits and the visibility map, as a database that has been running
      // for a while has them; ANALYZE again on the settled tables.
      await db.query("vacuum (analyze)");
      const vacuumed = performance.now();
      console.log(
        `org seed: stand-in up in ${seconds(up - started)}, seed ${seconds(seeded - up)}, vacuum ${seconds(vacuumed - seeded)}, ` +
          `${seconds(vacuumed - started)} in all`,
      );
    }

    // The named people and what they read.
    const person = async (email) => (await db.query("select id::text, email from auth.users where email = $1", [email])).rows[0];
    const trainer = await person("trainer@org.example");
    const lead = await person("lead@org.example");
    const boss = await person("admin@org.example");
    for (const p of [trainer, lead, boss]) await signIn(backend, p.email);
    const one = async (sql, params) => (await db.query(sql, params)).rows[0];
    const general = (await one("select id::text from public.conversations where slug = 'general'")).id;
    const busyDirect = (
      await one(
        `select c.id::text from public.conversations c
           join public.conversation_members a on a.conversation_id = c.id and a.user_id = $1
           join public.conversation_members b on b.conversation_id = c.id and b.user_id = $2
          where c.kind = 'direct'`,
        [trainer.id, lead.id],
      )
    ).id;
    const timerDay = (await one("select max(started_at)::date::text as day from public.timer_segments where user_id = $1", [trainer.id])).day;
    const now = (await one("select now() as t")).t;
    const hoursAgo = (h) => new Date(now.getTime() - h * 3600_000).toISOString();
    const daysFrom = (d) => new Date(now.getTime() + d * 86400_000).toISOString();
    const functions = new Set(
      (await db.query("select p.proname from pg_proc p join pg_namespace n on n.oid = p.pronamespace where n.nspname = 'public'")).rows.map((r) => r.proname),
    );
    await db.end();

    // Reads that depend on another read's rows take them as the user got them.
    // The desk's windows as the interface reads them: keyset pages by id, the
    // sign-offs and files embedded (the REST interface's shape of an embed).
    const taskPage = `select ${TASK_COLUMNS},
                             (select coalesce(json_agg(s), '[]') from (select task_id, user_id, result, signed_at
                                from public.leaddesk_task_signoffs o where o.task_id = t.id) s) as leaddesk_task_signoffs
                        from public.leaddesk_tasks t
                       where status in ('todo', 'doing') or updated_at >= $1
                       order by id limit 1000`;
    const eventPage = `select ${EVENT_COLUMNS},
                              (select coalesce(json_agg(f), '[]') from (select id, event_id, path, name, mime, size, created_at
                                 from public.leaddesk_event_files x where x.event_id = e.id order by created_at) f) as leaddesk_event_files
                         from public.leaddesk_events e
                        where repeat = 'daily' or (ends_at > $1 and starts_at < $2)
                        order by id limit 1000`;

    const reads = [
      { name: "chat_list first page", who: [trainer, lead, boss], fn: "chat_list", sql: "select * from public.chat_list(null, 500, null)" },
      {
        name: "chat_list second page",
        who: [lead],
        fn: "chat_list",
        sql: "select * from public.chat_list($1, 500, null)",
        paramsFor: async (s, who) => [(await s.run(who, "user", "select id from public.chat_list(null, 500, null)", [])).rows.at(-1).id],
      },
      { name: "chat_list since 1 h", who: [trainer, lead], fn: "chat_list", sql: "select * from public.chat_list(null, 500, $1)", params: [hoursAgo(1)] },
      {
        name: "thread_messages busy direct",
        who: [trainer],
        fn: "thread_messages",
        sql: "select * from public.thread_messages($1, null, null, 500, null)",
        params: [busyDirect],
      },
      {
        name: "thread_messages General",
        who: [lead],
        fn: "thread_messages",
        sql: "select * from public.thread_messages($1, null, null, 500, null)",
        params: [general],
      },
      { name: "room_members General", who: [trainer], fn: "room_members", sql: "select * from public.room_members($1, null, null, 100)", params: [general] },
      { name: "member_names General", who: [trainer], fn: "member_names", sql: "select * from public.member_names($1) n", params: [general] },
      { name: "blocked_people", who: [lead], fn: "blocked_people", sql: "select * from public.blocked_people()" },
      {
        name: "profiles first 1000",
        who: [trainer],
        sql: "select id, display_name, role, status, avatar_url, skills, languages, domains from public.profiles order by display_name, id limit 1000",
      },
      {
        name: "profiles 4001-5000",
        who: [trainer],
        sql: "select id, display_name, role, status, avatar_url, skills, languages, domains from public.profiles order by display_name, id limit 1000 offset 4000",
      },
      {
        name: "local_chat_keys first 1000",
        who: [trainer],
        sql: `select k.user_id, k.public_key,
                     (select row_to_json(p) from (select p.display_name, p.avatar_url from public.profiles p where p.id = k.user_id) p) as profiles
                from public.local_chat_keys k order by k.user_id, k.public_key limit 1000`,
      },
      {
        name: "read marks General",
        who: [trainer],
        sql: "select user_id, last_read_at from public.conversation_members where conversation_id = $1 order by last_read_at desc nulls last limit 50",
        params: [general],
      },
      { name: "desk tasks with sign-offs, first 1000", who: [lead, boss], sql: taskPage, params: [daysFrom(-30)] },
      { name: "desk events with files, first 1000", who: [lead, boss], sql: eventPage, params: [daysFrom(-7), daysFrom(60)] },
      { name: "desk tags", who: [lead], sql: "select id, name, color from public.leaddesk_event_tags order by position, name" },
      {
        name: "desk notes first 1000",
        who: [lead],
        sql: "select id, title, body, pinned, updated_at from public.leaddesk_notes order by updated_at desc, id limit 1000",
      },
      {
        name: "desk notifications pending",
        who: [lead],
        sql: `select id, kind, event_id, task_id, title, actor_id from public.leaddesk_notifications
               where user_id = $1 and delivered_at is null order by created_at limit 20`,
        paramsFor: async (_s, who) => [who.id],
      },
      {
        name: "timer segments of a day",
        who: [trainer],
        sql: `select id, status, started_at, ended_at from public.timer_segments
               where user_id = $1 and ended_at >= $2 and started_at <= $3 order by started_at`,
        paramsFor: async (_s, who) => [who.id, `${timerDay}T00:00:00Z`, `${timerDay}T23:59:59.999Z`],
      },
      { name: "timer_daily 30 days", who: [trainer], sql: "select * from public.timer_daily((current_date - 30), 'Europe/Berlin')" },
    ];

    const s = new Session(config);
    await s.connect();
    mkdirSync(dirname(explainFile), { recursive: true });
    writeFileSync(explainFile, `Plans of the reads over their goal (user <= ${GOAL_RATIO}x owner and <= ${GOAL_MS} ms), ${new Date().toISOString()}\n`);
    const label = (read, who) => `${read.name} (${who.email.split("@")[0]})`;
    console.log(`org reads, median of ${RUNS} runs each: user (row security) beside owner, goal user <= ${GOAL_RATIO}x owner and <= ${GOAL_MS} ms`);
    let over = 0;
    for (const read of reads) {
      for (const who of read.who) {
        if (read.fn && !functions.has(read.fn)) {
          console.log(`${label(read, who).padEnd(44)} missing (no function ${read.fn})`);
          continue;
        }
        let params, user, owner, rows;
        try {
          params = read.paramsFor ? await read.paramsFor(s, who) : (read.params ?? []);
          ({ user, owner, rows } = await measure(s, who, asRest(read.sql), params));
        } catch (e) {
          // A read that fails (a statement timeout, a refused call) is over its goal too.
          console.log(`${label(read, who).padEnd(44)} failed: ${e.message}   OVER`);
          over++;
          continue;
        }
        const ok = user <= GOAL_RATIO * owner && user <= GOAL_MS;
        console.log(
          `${label(read, who).padEnd(44)} user ${user.toFixed(2).padStart(8)} ms   owner ${owner.toFixed(2).padStart(8)} ms   ` +
            `ratio ${(user / owner).toFixed(2).padStart(6)}   ${String(rows).padStart(4)} rows   ${ok ? "within" : "OVER"}`,
        );
        if (!ok) {
          over++;
          await explain(config, label(read, who), who, read.sql, params, { user, owner }).catch((e) =>
            appendFileSync(explainFile, `\n=== ${label(read, who)}: no plan (${e.message})\n`),
          );
        }
      }
    }
    await s.end();
    if (over) console.log(`org reads over their goal: ${over}; plans in ${explainFile}`);
  } catch (e) {
    if (backend) console.error(`--- stand-in log (last 40 lines) ---\n${backend.log().split("\n").slice(-40).join("\n")}`);
    throw e;
  } finally {
    await backend?.stop();
    removeDir(work);
  }
}

/** Medians of both sides; one untimed run of each first, then the sides in turn. */
async function measure(s, who, sql, params) {
  const times = { user: [], owner: [] };
  let rows = 0;
  await s.run(who, "user", sql, params);
  await s.run(who, "owner", sql, params);
  for (let i = 0; i < RUNS; i++) {
    for (const side of i % 2 ? ["owner", "user"] : ["user", "owner"]) {
      const r = await s.run(who, side, sql, params);
      times[side].push(r.ms);
      if (side === "user") rows = JSON.parse(r.rows[0].body).length;
    }
  }
  return { user: median(times.user), owner: median(times.owner), rows };
}

/** The two plans of one read, with those of the statements inside functions. */
async function explain(config, title, who, sql, params, figures) {
  const s = new Session(config);
  await s.connect();
  try {
    await s.client.query(
      `load 'auto_explain';
       set auto_explain.log_min_duration = 0; set auto_explain.log_analyze = on; set auto_explain.log_buffers = on;
       set auto_explain.log_nested_statements = on; set auto_explain.log_level = 'notice'`,
    );
    const shown = params.map((p) => (Array.isArray(p) ? `[${p.length} ids]` : p));
    let text = `\n=== ${title}: user ${figures.user.toFixed(2)} ms, owner ${figures.owner.toFixed(2)} ms\n${sql.trim()}\nparameters: ${JSON.stringify(shown)}\n`;
    for (const side of ["user", "owner"]) {
      const r = await s.run(who, side, `explain (analyze, buffers) ${sql}`, params);
      text += `\n--- as ${side === "user" ? "the user (row security on)" : "the owner"}\n${r.rows.map((x) => x["QUERY PLAN"]).join("\n")}\n`;
      text += nestedPlans(s.notices);
    }
    // A page's ids stand in the plans as one long literal.
    appendFileSync(
      explainFile,
      text.replace(/'\{[0-9a-f,-]{200,}\}'/g, (ids) => `'{${ids.split(",").length} ids}'`),
    );
  } finally {
    await s.end();
  }
}

/**
 * The plans auto_explain reported for the statements run inside functions,
 * one per statement text (a helper called once per row reports once per
 * row): the costliest first, each with its calls, their total time and the
 * plan of its slowest call. The outermost statement is the EXPLAIN itself.
 */
function nestedPlans(notices) {
  const byText = new Map();
  for (const n of notices) {
    const m = /^duration: ([\d.]+) ms\s+plan:\s*\nQuery Text: ([\s\S]*?)\n\n([\s\S]*)$/.exec(n);
    if (!m || /^\s*explain \(analyze, buffers\)/i.test(m[2])) continue;
    const ms = Number(m[1]);
    const text = m[2].trim();
    const seen = byText.get(text) ?? { text, calls: 0, total: 0, slowest: -1, plan: "" };
    seen.calls++;
    seen.total += ms;
    if (ms > seen.slowest) Object.assign(seen, { slowest: ms, plan: m[3] });
    byText.set(text, seen);
  }
  const top = [...byText.values()].sort((a, b) => b.total - a.total).slice(0, 6);
  if (!top.length) return "";
  return (
    "\nstatements inside functions, costliest first:\n" +
    top.map((t) => `\n* ${t.calls} call(s), ${t.total.toFixed(2)} ms in all, slowest ${t.slowest.toFixed(2)} ms:\n${t.text}\n\n${t.plan}`).join("\n")
  );
}

/** Signs in by e-mail code, as every seeded person can. */
async function signIn(backend, email) {
  const auth = (path, body) =>
    fetch(`${backend.url}/auth/v1/${path}`, {
      method: "POST",
      headers: { apikey: backend.anonKey, "content-type": "application/json" },
      body: JSON.stringify(body),
    });
  const asked = await auth("otp", { email, create_user: false });
  if (!asked.ok) throw new Error(`${email} cannot ask for a code: ${asked.status} ${await asked.text()}`);
  const signed = await auth("verify", { type: "email", email, token: await latestCode(backend, email) });
  if (!signed.ok || !(await signed.json()).access_token) throw new Error(`${email} cannot sign in: ${signed.status}`);
}

await main();
