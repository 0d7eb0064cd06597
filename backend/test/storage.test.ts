import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { adminQuery, client, conversation, ready, signIn, type User } from './helpers.js';

let ann: User, bob: User, eve: User;
let room: string;

before(async () => {
  [ann, bob, eve] = await Promise.all([signIn('ann'), signIn('bob'), signIn('eve')]);
  room = await conversation('files', [ann, bob]);
});

describe('storage', () => {
  test('multipart and raw uploads keep their bytes and types; no overwrite without upsert', async () => {
    const files = ann.client.storage.from('fixture-files');
    const blob = new Blob([new Uint8Array([137, 80, 78, 71, 1, 2, 3])], { type: 'image/png' });
    const path = `${room}/ü ñ/😀 pic.png`;
    const up = await files.upload(path, blob, { upsert: false });
    assert.equal(up.error, null, JSON.stringify(up.error));
    assert.equal(up.data!.path, path);
    assert.equal(up.data!.fullPath, `fixture-files/${path}`);
    const raw = await files.upload(`${room}/note.txt`, new TextEncoder().encode('hello'), { contentType: 'text/plain' });
    assert.equal(raw.error, null, JSON.stringify(raw.error));

    const dl = await bob.client.storage.from('fixture-files').download(path);
    assert.equal(dl.error, null);
    assert.deepEqual(new Uint8Array(await dl.data!.arrayBuffer()), new Uint8Array([137, 80, 78, 71, 1, 2, 3]));
    assert.equal(dl.data!.type, 'image/png');
    assert.equal(await (await bob.client.storage.from('fixture-files').download(`${room}/note.txt`)).data!.text(), 'hello');

    const dup = await files.upload(path, new Blob(['x']));
    assert.equal((dup.error as { statusCode?: string }).statusCode, '409');
    const over = await files.upload(`${room}/note.txt`, new TextEncoder().encode('again'), { contentType: 'text/plain', upsert: false });
    assert.equal((over.error as { statusCode?: string }).statusCode, '409');
  });

  test('row security decides uploads and reads', async () => {
    const denied = await eve.client.storage.from('fixture-files').upload(`${room}/intrude.txt`, new Blob(['x']));
    assert.equal((denied.error as { status?: number }).status, 403);
    const hidden = await eve.client.storage.from('fixture-files').download(`${room}/note.txt`);
    assert.ok(hidden.error);
    const signed = await eve.client.storage.from('fixture-files').createSignedUrl(`${room}/note.txt`, 60);
    assert.ok(signed.error);
  });

  test('public objects of public buckets, with upsert replacing the avatar', async () => {
    const av = ann.client.storage.from('fixture-avatars');
    assert.equal((await av.upload(`${ann.id}/me.png`, new Blob(['v1'], { type: 'image/png' }))).error, null);
    const again = await av.upload(`${ann.id}/me.png`, new Blob(['v2'], { type: 'image/png' }), { upsert: true });
    assert.equal(again.error, null, JSON.stringify(again.error));
    const notOwn = await bob.client.storage.from('fixture-avatars').upload(`${ann.id}/me.png`, new Blob(['evil']), { upsert: true });
    assert.ok(notOwn.error);
    const url = av.getPublicUrl(`${ann.id}/me.png`).data.publicUrl;
    const r = await fetch(url);
    assert.equal(r.status, 200);
    assert.equal(await r.text(), 'v2');
    const dl = await fetch(av.getPublicUrl(`${ann.id}/me.png`, { download: 'my photo.png' }).data.publicUrl);
    assert.match(dl.headers.get('content-disposition') ?? '', /attachment; filename="my photo.png"/);
    // Objects of private buckets are not public.
    const priv = await fetch(ann.client.storage.from('fixture-files').getPublicUrl(`${room}/note.txt`).data.publicUrl);
    assert.equal(priv.status, 400);
  });

  test('signed links work without keys until they expire, and only for their object', async () => {
    const files = bob.client.storage.from('fixture-files');
    const s = await files.createSignedUrl(`${room}/note.txt`, 60, { download: 'mön notes.txt' });
    assert.equal(s.error, null);
    const r = await fetch(s.data!.signedUrl);
    assert.equal(r.status, 200);
    assert.equal(await r.text(), 'hello');
    assert.equal(r.headers.get('content-disposition'), `attachment; filename="m_n notes.txt"; filename*=UTF-8''m%C3%B6n%20notes.txt`);

    const token = new URL(s.data!.signedUrl).searchParams.get('token');
    const wrongObject = await fetch(`${ready.url}/storage/v1/object/sign/fixture-files/${room}/ü ñ/😀 pic.png?token=${token}`);
    assert.equal(wrongObject.status, 400);

    const short = await files.createSignedUrl(`${room}/note.txt`, 1);
    await new Promise((res) => setTimeout(res, 2100));
    assert.equal((await fetch(short.data!.signedUrl)).status, 400);

    const many = await files.createSignedUrls([`${room}/note.txt`, `${room}/missing.txt`], 60);
    assert.equal(many.data![0].error, null);
    assert.ok(many.data![0].signedUrl);
    assert.equal(many.data![1].signedUrl, null);
  });

  test('remove deletes listed objects the caller may delete and reports them', async () => {
    const files = ann.client.storage.from('fixture-files');
    await files.upload(`${room}/a.txt`, new Blob(['a']));
    await files.upload(`${room}/b.txt`, new Blob(['b']));
    const byBob = await bob.client.storage.from('fixture-files').remove([`${room}/a.txt`]);
    assert.deepEqual(byBob.data, []);
    const { data, error } = await files.remove([`${room}/a.txt`, `${room}/b.txt`, `${room}/missing.txt`]);
    assert.equal(error, null);
    assert.deepEqual(data!.map((o) => o.name).sort(), [`${room}/a.txt`, `${room}/b.txt`]);
    assert.ok((await files.download(`${room}/a.txt`)).error);
    const listed = await files.list(room);
    assert.deepEqual(listed.data!.map((o) => o.name).sort(), ['note.txt', 'ü ñ']);
  });

  test("a bucket's size limit admits a file of exactly that size; files are served as stored, never sniffed", async () => {
    await adminQuery(`update storage.buckets set file_size_limit = 1024 where id = 'fixture-files'`);
    try {
      const files = ann.client.storage.from('fixture-files');
      const limitCase = async (size: number) => (await files.upload(`${room}/size-${size}.bin`, new Blob([new Uint8Array(size)]))).error;
      assert.equal(await limitCase(1024), null);
      assert.equal(((await limitCase(1025)) as { statusCode?: string } | null)?.statusCode, '413');
    } finally {
      await adminQuery(`update storage.buckets set file_size_limit = null where id = 'fixture-files'`);
    }
    await ann.client.storage.from('fixture-avatars').upload(`${ann.id}/page.html`, new Blob(['<p>hi</p>'], { type: 'text/html' }));
    const served = await fetch(ann.client.storage.from('fixture-avatars').getPublicUrl(`${ann.id}/page.html`).data.publicUrl);
    assert.equal(served.headers.get('x-content-type-options'), 'nosniff');
  });

  test('a token whose account a function deleted removes exactly the objects it returned, and does nothing else', async () => {
    const dan = await signIn('dan');
    const av = dan.client.storage.from('fixture-avatars');
    for (const name of ['a.png', 'b.png', 'keep-c.png']) {
      assert.equal((await av.upload(`${dan.id}/${name}`, new Blob([name], { type: 'image/png' }))).error, null);
    }
    const returned = await dan.client.rpc('delete_me');
    assert.deepEqual(returned.data, [
      { bucket: 'fixture-avatars', path: `${dan.id}/a.png` },
      { bucket: 'fixture-avatars', path: `${dan.id}/b.png` },
    ]);
    // The session is gone: reads and writes are refused.
    assert.match((await dan.client.from('profiles').select('id')).error?.message ?? '', /session has ended/);
    assert.ok((await av.list(dan.id)).error);
    assert.ok((await av.upload(`${dan.id}/d.png`, new Blob(['d'], { type: 'image/png' }))).error);
    // Only returned objects go, each once; an object the policies would let
    // the owner remove but the function did not return stays.
    assert.deepEqual((await av.remove([`${dan.id}/keep-c.png`])).data, []);
    assert.deepEqual(
      (await av.remove([`${dan.id}/a.png`, `${dan.id}/keep-c.png`])).data!.map((o) => o.name),
      [`${dan.id}/a.png`],
    );
    assert.deepEqual((await av.remove([`${dan.id}/a.png`])).data, []);
    assert.deepEqual((await dan.client.storage.from('fixture-files').remove([`${dan.id}/b.png`])).data, []);
    assert.deepEqual(
      (await av.remove([`${dan.id}/b.png`])).data!.map((o) => o.name),
      [`${dan.id}/b.png`],
    );
    const left = await adminQuery(`select name from storage.objects where name like $1`, [`${dan.id}/%`]);
    assert.deepEqual(
      left.rows.map((r) => r.name),
      [`${dan.id}/keep-c.png`],
    );
  });

  test('a signed-out token removes nothing', async () => {
    const eli = await signIn('eli');
    const av = eli.client.storage.from('fixture-avatars');
    assert.equal((await av.upload(`${eli.id}/a.png`, new Blob(['a'], { type: 'image/png' }))).error, null);
    const token = eli.accessToken;
    await eli.client.auth.signOut();
    const r = await fetch(`${ready.url}/storage/v1/object/fixture-avatars`, {
      method: 'DELETE',
      headers: { apikey: ready.anonKey, authorization: `Bearer ${token}`, 'content-type': 'application/json' },
      body: JSON.stringify({ prefixes: [`${eli.id}/a.png`] }),
    });
    assert.equal(r.ok, false);
    assert.equal((await adminQuery(`select count(*)::int as n from storage.objects where name = $1`, [`${eli.id}/a.png`])).rows[0].n, 1);
  });

  test('an anonymous caller cannot upload', async () => {
    const r = await client()
      .storage.from('fixture-avatars')
      .upload('x/y.png', new Blob(['x']));
    assert.ok(r.error);
  });
});
