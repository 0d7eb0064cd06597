import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { client, conversation, ready, signIn, type User } from './helpers.js';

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

  test('an anonymous caller cannot upload', async () => {
    const r = await client().storage.from('fixture-avatars').upload('x/y.png', new Blob(['x']));
    assert.ok(r.error);
  });
});
