import { test } from 'node:test';
import { signIn, must } from './helpers.mjs';
test('smoke', async () => { const a = await signIn('ann'); must(await a.client.rpc('is_admin')); });
