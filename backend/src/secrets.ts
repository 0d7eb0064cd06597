// Per-data-folder secrets: generated on first use, kept in <data>/secrets.json
// (mode 0600), never built into the program.
import { randomBytes, createHash } from 'node:crypto';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

export interface Secrets {
  superuserPassword: string;
  authenticatorPassword: string;
  jwtSecret: string;
  /** Publishable (anon) key, 46 characters in the hosted publishable-key form. */
  anonKey: string;
  /** Secret (service role) key, for administration and the seed. */
  serviceKey: string;
}

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';

function randomText(length: number): string {
  const bytes = randomBytes(length * 2);
  let out = '';
  for (let i = 0; out.length < length; i++) {
    const b = bytes[i % bytes.length];
    if (b < 248) out += ALPHABET[b % 62];
    else if (i >= bytes.length) out += ALPHABET[b % 62];
  }
  return out;
}

/** `<prefix><22 random>_<8 check>`; 46 characters for `sb_publishable_`. */
function apiKey(prefix: string): string {
  const body = randomText(22);
  const check = createHash('sha256')
    .update(prefix + body)
    .digest('hex')
    .slice(0, 8);
  return `${prefix}${body}_${check}`;
}

export function loadOrCreateSecrets(dataDir: string): Secrets {
  const file = join(dataDir, 'secrets.json');
  if (existsSync(file)) return JSON.parse(readFileSync(file, 'utf8')) as Secrets;
  const secrets: Secrets = {
    superuserPassword: randomBytes(24).toString('hex'),
    authenticatorPassword: randomBytes(24).toString('hex'),
    jwtSecret: randomBytes(48).toString('base64url'),
    anonKey: apiKey('sb_publishable_'),
    serviceKey: apiKey('sb_secret_'),
  };
  writeFileSync(file, JSON.stringify(secrets, null, 2) + '\n', { mode: 0o600 });
  return secrets;
}
