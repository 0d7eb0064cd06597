// Command line of the stand-in.
//   serve --data DIR [--port N] [--db-port N] [--migrations DIR]... [--ready-file F] [--client-json F]
//         [--schemas public,...] [--fast] [--seed [--seed-team] [--seed-sql FILE]] [--token-seconds N]
//         [--max-rows N] [--rights-seconds N]
// Starts (and first creates) the database in DIR, applies the base schema and
// migrations, and runs the gateway on 127.0.0.1 until SIGINT/SIGTERM.
import { writeFileSync, mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { createServer } from 'node:net';
import pg from 'pg';
import { adminConfig, authenticatorConfig, clusterPaths, initCluster, migrate, startCluster, stopCluster } from './cluster.js';
import { loadOrCreateSecrets } from './secrets.js';
import { Gateway } from './gateway.js';
import { seed } from './seed.js';

interface Args {
  data: string;
  port: number;
  dbPort: number;
  migrations: string[];
  readyFile?: string;
  clientJson?: string;
  fast: boolean;
  seed: boolean;
  seedTeam: boolean;
  seedSql?: string;
  tokenSeconds: number;
  schemas: string[];
  maxRows: number;
  rightsSeconds: number;
}

/** A whole number of at least 0, or the error naming the setting. */
function count(name: string, text: string): number {
  const n = Number(text);
  if (!/^\d+$/.test(text.trim()) || !Number.isSafeInteger(n)) throw new Error(`${name} needs a whole number, not ${JSON.stringify(text)}`);
  return n;
}

function parseArgs(argv: string[]): Args {
  const a: Args = {
    data: '',
    port: 54321,
    dbPort: 0,
    migrations: [],
    fast: false,
    seed: false,
    seedTeam: false,
    tokenSeconds: 3600,
    schemas: ['public'],
    // As a hosted project's db-max-rows; 0 lifts the cap.
    maxRows: process.env.STANDIN_MAX_ROWS ? count('STANDIN_MAX_ROWS', process.env.STANDIN_MAX_ROWS) : 1000,
    // Private channels' rights checked again this often; 0 only at join and token renewal, as hosted.
    rightsSeconds: 30,
  };
  for (let i = 0; i < argv.length; i++) {
    const v = () => {
      const next = argv[++i];
      if (next === undefined) throw new Error(`${argv[i - 1]} needs a value`);
      return next;
    };
    switch (argv[i]) {
      case '--data':
        a.data = v();
        break;
      case '--port':
        a.port = Number(v());
        break;
      case '--db-port':
        a.dbPort = Number(v());
        break;
      case '--migrations':
        a.migrations.push(resolve(v()));
        break;
      case '--ready-file':
        a.readyFile = v();
        break;
      case '--client-json':
        a.clientJson = v();
        break;
      case '--token-seconds':
        a.tokenSeconds = Number(v());
        break;
      case '--schemas':
        a.schemas = v()
          .split(',')
          .map((x) => x.trim())
          .filter(Boolean);
        break;
      case '--max-rows':
        a.maxRows = count('--max-rows', v());
        break;
      case '--rights-seconds':
        a.rightsSeconds = count('--rights-seconds', v());
        break;
      case '--fast':
        a.fast = true;
        break;
      case '--seed':
        a.seed = true;
        break;
      case '--seed-team':
        a.seedTeam = true;
        break;
      case '--seed-sql':
        a.seedSql = resolve(v());
        break;
      default:
        throw new Error(`unknown argument ${argv[i]}`);
    }
  }
  if (!a.data) throw new Error('--data DIR is required');
  return a;
}

async function freePort(): Promise<number> {
  return new Promise((res, rej) => {
    const s = createServer();
    s.once('error', rej);
    s.listen(0, '127.0.0.1', () => {
      const addr = s.address();
      const port = typeof addr === 'object' && addr ? addr.port : 0;
      s.close(() => res(port));
    });
  });
}

async function serve(args: Args): Promise<void> {
  const secrets = loadOrCreateSecrets((mkdirSync(args.data, { recursive: true }), args.data));
  const cluster = clusterPaths(args.data, args.dbPort || (await freePort()));
  initCluster(cluster, secrets);
  startCluster(cluster, { fast: args.fast });
  let gateway: Gateway | null = null;
  let stopping = false;
  const stop = async (code: number) => {
    if (stopping) return;
    stopping = true;
    try {
      await gateway?.stop();
    } catch (e) {
      console.error(`gateway stop: ${(e as Error).message}`);
    }
    stopCluster(cluster);
    process.exit(code);
  };
  process.on('SIGINT', () => void stop(0));
  process.on('SIGTERM', () => void stop(0));
  // Whatever escapes, the database is not left running behind us.
  process.on('uncaughtException', (e) => {
    console.error(`fatal: ${e.stack ?? e}`);
    void stop(1);
  });
  process.on('unhandledRejection', (e) => {
    console.error(`fatal: ${(e as Error)?.stack ?? e}`);
    void stop(1);
  });
  try {
    const admin = new pg.Client(adminConfig(cluster, secrets));
    await admin.connect();
    await migrate(admin, secrets, args.migrations);
    await admin.end();
    gateway = new Gateway({
      dataDir: cluster.dataDir,
      secrets,
      adminConfig: adminConfig(cluster, secrets),
      authenticatorConfig: authenticatorConfig(cluster, secrets),
      host: '127.0.0.1',
      port: args.port,
      accessTokenSeconds: args.tokenSeconds,
      schemas: args.schemas,
      maxRows: args.maxRows,
      rightsSeconds: args.rightsSeconds,
    });
    await gateway.start();
    if (args.seed) await seed(gateway.admin, args.seedSql, args.seedTeam, (l) => console.log(l));
    const info = {
      url: gateway.url,
      anonKey: secrets.anonKey,
      serviceKey: secrets.serviceKey,
      dataDir: cluster.dataDir,
      dbPort: cluster.port,
      pid: process.pid,
    };
    if (args.clientJson) {
      mkdirSync(dirname(resolve(args.clientJson)), { recursive: true });
      writeFileSync(args.clientJson, JSON.stringify({ url: gateway.url, anonKey: secrets.anonKey }, null, 2) + '\n');
    }
    if (args.readyFile) writeFileSync(args.readyFile, JSON.stringify(info), { mode: 0o600 });
    console.log(`backend stand-in ready at ${gateway.url}`);
    console.log(`  publishable (anon) key: ${secrets.anonKey}`);
    console.log(`  database: 127.0.0.1:${cluster.port} and ${cluster.socketDir}`);
    console.log(`  sign-in codes: printed here and appended to ${cluster.dataDir}/outbox.jsonl`);
  } catch (e) {
    console.error(`backend stand-in failed to start: ${(e as Error).stack ?? e}`);
    await stop(1);
  }
}

const [command, ...rest] = process.argv.slice(2);
if (command === 'serve') {
  serve(parseArgs(rest)).catch((e) => {
    console.error(e);
    process.exit(1);
  });
} else {
  console.error(
    'usage: node dist/src/main.js serve --data DIR [--port N] [--db-port N] [--migrations DIR]... [--ready-file F] [--client-json F] [--fast] [--seed [--seed-team] [--seed-sql FILE]] [--max-rows N]',
  );
  process.exit(2);
}
