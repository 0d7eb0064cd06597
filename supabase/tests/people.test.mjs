// Profiles, admin rights, the sign-out log, local chat keys and avatars, and a
// schema-wide check that no table is left without row security.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { anon, closeAll, makeAdmin, must, ready, refused, rls, rows, service, signIn, sql, until } from './helpers.mjs';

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

  test('anonymous callers hold no rights on any table, including tables made later', async () => {
    const granted = await sql(`select table_name, privilege_type from information_schema.role_table_grants
                               where grantee = 'anon' and table_schema = 'public'`);
    assert.deepEqual(granted, []);
    // A later table whose policy is written "to public" still stays closed to them.
    await sql(`create table public.later_probe (id int); alter table public.later_probe enable row level security;
               create policy "Everyone reads" on public.later_probe for select to public using (true);
               insert into public.later_probe values (1); notify pgrst, 'reload schema'`);
    try {
      await until('the new table in the schema cache', 5000, async () =>
        !/schema cache/.test((await anon().from('later_probe').select('id')).error?.message ?? ''));
      refused(await anon().from('later_probe').select('id'), rls);
      refused(await anon().from('profiles').select('id'), rls);
      refused(await anon().from('profiles').insert({ id: ann.id, display_name: 'x' }), rls);
    } finally {
      await sql('drop table public.later_probe');
    }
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

describe('profile limits', () => {
  const save = (user, fields) => user.client.from('profiles').upsert({ id: user.id, display_name: user.name, ...fields });
  const list = (n, length) => Array.from({ length: n }, (_, i) => `${i}`.padEnd(length, 'x'));

  test('names, roles, statuses and lists stay within the editor\'s limits', async () => {
    for (const [fields, constraint] of [
      [{ display_name: 'n'.repeat(41) }, /display_name_at_most_40/],
      [{ display_name: 'n'.repeat(1_000_000) }, /display_name_at_most_40/],
      [{ role: 'r'.repeat(41) }, /role_at_most_40/],
      [{ status: 's'.repeat(81) }, /status_at_most_80/],
      [{ skills: list(13, 5) }, /skills_at_most_12_of_40/],
      [{ skills: list(1, 41) }, /skills_at_most_12_of_40/],
      [{ languages: list(13, 2) }, /languages_at_most_12_of_80/],
      [{ domains: list(1, 81) }, /domains_at_most_12_of_80/],
    ]) refused(await save(ann, fields), constraint);
    must(await save(ann, { display_name: 'n'.repeat(40), status: 's'.repeat(80), skills: list(12, 40), languages: list(12, 80), domains: list(12, 80) }));
    must(await save(ann, { display_name: 'ann', status: '', skills: [], languages: [], domains: [] }));
  });

  test('a profile made from a long e-mail address gets a name that fits', async () => {
    const long = await signIn('a'.repeat(50), { profile: false });
    must(await long.client.from('local_chat_keys').insert({ user_id: long.id, public_key: key('e') }));
    const [p] = await rows(long.client.from('profiles').select('display_name').eq('id', long.id));
    assert.equal(p.display_name, `A${'a'.repeat(39)}`);
  });

  test('a profile picture is a link into the user\'s own folder of this project\'s avatars bucket', async () => {
    const folder = (id) => `${ready.url}/storage/v1/object/public/avatars/${id}/`;
    for (const avatar_url of [
      'https://tracker.example/pixel.gif',
      `https://tracker.example/storage/v1/object/public/avatars/${ann.id}/avatar.jpg`,
      `${folder(bob.id)}avatar.jpg`,
      `${folder(ann.id)}avatar.jpg?v=1&x=https://tracker.example`,
      `${folder(ann.id)}../${bob.id}/avatar.jpg`,
      `${ready.url}/storage/v1/object/public/chat-files/${ann.id}/avatar.jpg`,
      `javascript:alert(1)//${folder(ann.id)}avatar.jpg`,
    ]) refused(await save(ann, { avatar_url }), /own folder of this project's avatars bucket/);
    refused(await admin.client.from('profiles').update({ avatar_url: `${folder(admin.id)}avatar.jpg` }).eq('id', bob.id), /avatars bucket/);
    const mine = `${folder(ann.id)}avatar.jpg?v=${Date.now()}`;
    must(await save(ann, { avatar_url: mine }));
    must(await save(ann, { avatar_url: `${folder(ann.id)}avatar.jpg` }));
    must(await save(ann, { avatar_url: null }));
  });
});

describe('avatars', () => {
  test('the bucket takes only JPEG pictures of up to 1 MB', async () => {
    const upload = (type, bytes) => ann.client.storage.from('avatars')
      .upload(`${ann.id}/avatar.jpg`, new Blob([new Uint8Array(bytes)], { type }), { upsert: true });
    for (const type of ['text/html', 'image/svg+xml', 'image/png', 'application/octet-stream']) {
      refused(await upload(type, 10), /not supported/);
    }
    refused(await upload('image/jpeg', 1048577), /maximum allowed size/);
    must(await upload('image/jpeg', 1048576));
  });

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
