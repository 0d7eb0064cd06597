// Profiles, admin rights, the sign-out log, local chat keys and avatars, and a
// schema-wide check that no table is left without row security.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { closeAll, makeAdmin, must, refused, rls, rows, service, signIn, sql } from './helpers.mjs';

let ann, bob, lead, admin;
const key = (c) => c.repeat(64);

after(closeAll);
before(async () => {
  ann = await signIn('ann');
  bob = await signIn('bob');
  lead = await signIn('lead', { role: 'Leadership' });
  admin = await signIn('admin');
  await makeAdmin(admin);
});

describe('schema', () => {
  test('every table of the exposed and private schemas has row security', async () => {
    const open = await sql(`select n.nspname || '.' || c.relname as name from pg_class c
                            join pg_namespace n on n.oid = c.relnamespace
                            where c.relkind in ('r', 'p') and n.nspname in ('public', 'private')
                              and not c.relrowsecurity`);
    assert.deepEqual(open, []);
  });

  test('security definer functions all pin their search_path', async () => {
    const loose = await sql(`select p.proname from pg_proc p join pg_namespace n on n.oid = p.pronamespace
                             where n.nspname in ('public', 'private') and p.prosecdef
                               and not exists (select 1 from unnest(coalesce(p.proconfig, '{}')) c where c like 'search_path=%')`);
    assert.deepEqual(loose, []);
  });
});

describe('the Leadership role', () => {
  test('users cannot give themselves Leadership, nor can leads drop it; other roles are free', async () => {
    refused(await ann.client.from('profiles').upsert({ id: ann.id, display_name: 'ann', role: 'Leadership' }), /Only an admin/);
    refused(await ann.client.from('profiles').update({ role: 'Leadership' }).eq('id', ann.id), /Only an admin/);
    refused(await lead.client.from('profiles').upsert({ id: lead.id, display_name: 'lead', role: 'Reviewer' }), /Only an admin/);
    const fresh = await signIn('fresh', { profile: false });
    refused(await fresh.client.from('profiles').insert({ id: fresh.id, display_name: 'fresh', role: 'Leadership' }), /Only an admin/);
    // A lead saving an unchanged profile, and a trainer changing role, pass.
    must(await lead.client.from('profiles').upsert({ id: lead.id, display_name: 'Lead Two', role: 'Leadership', status: 'here' }));
    must(await ann.client.from('profiles').upsert({ id: ann.id, display_name: 'ann', role: 'Reviewer' }));
    assert.equal((await rows(ann.client.from('profiles').select('role').eq('id', ann.id)))[0].role, 'Reviewer');
  });

  test('admins and the service role give and take it; nobody edits another\'s profile otherwise', async () => {
    assert.deepEqual(await rows(bob.client.from('profiles').update({ display_name: 'hacked' }).eq('id', ann.id).select()), []);
    must(await admin.client.from('profiles').update({ role: 'Leadership' }).eq('id', bob.id));
    assert.equal((await rows(bob.client.from('profiles').select('role').eq('id', bob.id)))[0].role, 'Leadership');
    must(await service().from('profiles').update({ role: 'AI trainer' }).eq('id', bob.id));
    assert.equal((await rows(bob.client.from('profiles').select('role').eq('id', bob.id)))[0].role, 'AI trainer');
  });
});

describe('admins', () => {
  test('is_admin answers for the caller; list_admin_ids lists them; the table itself is closed', async () => {
    assert.equal(must(await admin.client.rpc('is_admin')), true);
    assert.equal(must(await ann.client.rpc('is_admin')), false);
    assert.ok(must(await ann.client.rpc('list_admin_ids')).includes(admin.id));
    refused(await ann.client.from('admins').insert({ user_id: ann.id }));
    refused(await ann.client.from('admins').select('user_id'));
    assert.equal(must(await ann.client.rpc('is_admin')), false);
  });

  test('chat permissions are granted by admins only and read by their user', async () => {
    refused(await ann.client.from('chat_permissions').insert({ user_id: ann.id, can_start_direct: true }), rls);
    must(await admin.client.from('chat_permissions').insert({ user_id: bob.id, can_start_group: true }));
    assert.equal((await rows(bob.client.from('chat_permissions').select('can_start_group')))[0].can_start_group, true);
    assert.deepEqual(await rows(ann.client.from('chat_permissions').select('user_id')), []);
    assert.deepEqual(await rows(bob.client.from('chat_permissions').update({ can_start_direct: true }).eq('user_id', bob.id).select()), []);
  });
});

describe('sign-out log', () => {
  test('log_sign_out records the caller at the server\'s time; only admins read the log', async () => {
    must(await ann.client.rpc('log_sign_out'));
    assert.deepEqual(await rows(ann.client.from('sign_outs').select('id')), []);
    refused(await ann.client.from('sign_outs').insert({ user_id: bob.id }), rls);
    const logged = await rows(admin.client.from('sign_outs').select('user_id').eq('user_id', ann.id));
    assert.equal(logged.length, 1);
  });
});

describe('local chat keys', () => {
  test('a key is published only under one\'s own id, read by everyone with the profile embedded', async () => {
    refused(await ann.client.from('local_chat_keys').insert({ user_id: bob.id, public_key: key('b') }), rls);
    must(await ann.client.from('local_chat_keys').upsert({ user_id: ann.id, public_key: key('a') },
      { onConflict: 'user_id,public_key', ignoreDuplicates: true }));
    must(await ann.client.from('local_chat_keys').upsert({ user_id: ann.id, public_key: key('a') },
      { onConflict: 'user_id,public_key', ignoreDuplicates: true }));
    refused(await ann.client.from('local_chat_keys').insert({ user_id: ann.id, public_key: 'ABC' }));
    const dir = await rows(bob.client.from('local_chat_keys').select('user_id, public_key, profiles(display_name, avatar_url)').eq('user_id', ann.id));
    assert.deepEqual(dir, [{ user_id: ann.id, public_key: key('a'), profiles: { display_name: 'ann', avatar_url: null } }]);
    assert.deepEqual(await rows(bob.client.from('local_chat_keys').delete().eq('user_id', ann.id).select()), []);
    assert.deepEqual(await rows(bob.client.from('local_chat_keys').update({ public_key: key('c') }).eq('user_id', ann.id).select()), []);
  });

  test('a user without a profile gets one named from the e-mail when publishing a key', async () => {
    const mary = await signIn('mary_ann.lee', { profile: false });
    must(await mary.client.from('local_chat_keys').insert({ user_id: mary.id, public_key: key('d') }));
    const p = await rows(mary.client.from('profiles').select('display_name, role').eq('id', mary.id));
    // The address is mary_ann.lee-<8 random characters>@example.com.
    const suffix = mary.email.split('@')[0].split('-')[1];
    assert.deepEqual(p, [{ display_name: `Mary Ann Lee ${suffix[0].toUpperCase()}${suffix.slice(1)}`, role: '' }]);
  });
});

describe('avatars', () => {
  test('users write only their own avatar folder, replacing their file; anyone reads the public link', async () => {
    const mine = `${ann.id}/avatar.jpg`;
    must(await ann.client.storage.from('avatars').upload(mine, new Blob(['v1'], { type: 'image/jpeg' }), { upsert: true }));
    must(await ann.client.storage.from('avatars').upload(mine, new Blob(['v2'], { type: 'image/jpeg' }), { upsert: true }));
    refused(await bob.client.storage.from('avatars').upload(mine, new Blob(['evil'], { type: 'image/jpeg' }), { upsert: true }));
    refused(await bob.client.storage.from('avatars').upload(`${ann.id}/other.jpg`, new Blob(['evil'], { type: 'image/jpeg' })));
    assert.deepEqual(must(await bob.client.storage.from('avatars').remove([mine])), []);
    const r = await fetch(ann.client.storage.from('avatars').getPublicUrl(mine).data.publicUrl);
    assert.equal(await r.text(), 'v2');
  });
});
