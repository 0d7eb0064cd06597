// The interface against the backend stand-in: sign-in, offline mode and its
// recovery, role changes and the profile.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { mkdirSync } from "node:fs";
import { buildInterface, latestCode, launchBrowser, removeDir, serveStatic, serviceRest, startBackend, tempDir } from "./harness.mjs";

let work, backend, site, browser;
const shots = process.env.E2E_SHOTS;

before(
  async () => {
    work = tempDir("e2e");
    backend = await startBackend(work);
    buildInterface(join(work, "dist"), backend);
    site = await serveStatic(join(work, "dist"));
    browser = await launchBrowser();
    if (shots) mkdirSync(shots, { recursive: true });
  },
  { timeout: 240_000 },
);

after(async () => {
  await browser?.close();
  await site?.close();
  await backend?.stop();
  if (work) removeDir(work);
});

const backendPattern = () => `${backend.url.replace(/\/$/, "")}/**`;

async function newPage(opts = {}) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 780 }, colorScheme: opts.dark ? "dark" : "light" });
  const page = await context.newPage();
  return { context, page };
}

async function blockBackend(context) {
  await context.route(backendPattern(), (route) => route.abort("connectionrefused"));
  await context.setOffline(false);
}

async function signIn(page, email) {
  await page.goto(site.url);
  await page.getByLabel("Email").fill(email);
  await page.getByRole("button", { name: "Send code" }).click();
  await page.getByLabel("6-digit code").waitFor();
  await page.getByLabel("6-digit code").fill(await latestCode(backend, email.trim().toLowerCase()));
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("navigation", { name: "Main" }).waitFor({ timeout: 20_000 });
}

async function shot(page, name) {
  if (shots) await page.screenshot({ path: join(shots, `${name}.png`) });
}

describe("sign-in", () => {
  test("checks the address and code, and gives a new user the default profile", async () => {
    const { context, page } = await newPage();
    await page.goto(site.url);
    await page.getByRole("heading", { name: "Sign in" }).waitFor();
    await page.getByText("Sign in on this computer once to use offline mode.").waitFor();
    await shot(page, "signin-light");

    await page.getByLabel("Email").fill("someone@localhost");
    await page.getByRole("button", { name: "Send code" }).click();
    await page.getByText("Enter a valid email address.").waitFor();

    await page.getByLabel("Email").fill("  Mary_Ann.Lee@Example.COM ");
    await page.getByRole("button", { name: "Send code" }).click();
    await page.getByText("We sent a code to mary_ann.lee@example.com.").waitFor();
    const code = page.getByLabel("6-digit code");
    await code.pressSequentially("12ab3456789");
    assert.equal(await code.inputValue(), "123456");

    await code.fill(await latestCode(backend, "mary_ann.lee@example.com"));
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("navigation", { name: "Main" }).waitFor({ timeout: 20_000 });
    await shot(page, "main-light");
    await page.getByRole("button", { name: "Your profile" }).click();
    await page.getByRole("heading", { name: "Mary Ann Lee" }).waitFor();
    await context.close();
  });
});

describe("offline mode", () => {
  test("opens the offline shell with the saved profile and returns to the main shell by itself", async () => {
    const { context, page } = await newPage({ dark: true });
    await signIn(page, "olga.offline@example.com");
    await blockBackend(context);
    await page.reload();
    // Only the team server is out of reach: the network itself is there.
    await page.getByText("Tallowin can't reach the team server.").waitFor({ timeout: 20_000 });
    await page.getByText("Olga Offline").waitFor();
    await shot(page, "offline-dark");
    await context.unroute(backendPattern());
    await page.getByRole("navigation", { name: "Main" }).waitFor({ timeout: 25_000 });
    await shot(page, "main-dark");
    await context.close();
  });

  test("a computer where nobody signed in shows the sign-in screen when the backend is down", async () => {
    const { context, page } = await newPage({ dark: true });
    await blockBackend(context);
    await page.goto(site.url);
    await page.getByText("Sign in on this computer once to use offline mode.").waitFor({ timeout: 20_000 });
    await shot(page, "signin-dark");
    await context.close();
  });

  test("Forget removes the saved account here but not at the backend", async () => {
    const { context, page } = await newPage();
    await signIn(page, "fred.forget@example.com");
    const userId = () => page.evaluate(() => JSON.parse(localStorage.getItem("tallowin.offline-identity")).session.userId);
    const before = await userId();
    await page.getByRole("button", { name: "Your profile" }).click();
    await page.getByRole("button", { name: "Sign out" }).click();
    await page.getByRole("button", { name: "Fred Forget" }).click();
    await page.getByText("Offline mode.").waitFor();
    await shot(page, "offline-chosen-light");
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("button", { name: "Forget", exact: true }).click();
    await page.getByText("Sign in on this computer once to use offline mode.").waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("tallowin.offline-accounts")), "[]");
    // Signing in again reaches the same account: it still exists at the backend.
    await signIn(page, "fred.forget@example.com");
    assert.equal(await userId(), before);
    await context.close();
  });
});

describe("roles", () => {
  test("a role change to Leadership made at the backend shows a notice and the LeadDesk item", async () => {
    const { context, page } = await newPage();
    await signIn(page, "rita.role@example.com");
    await page.getByRole("button", { name: "Your profile" }).click();
    await page.getByRole("button", { name: "Edit profile", exact: true }).click();
    await page.getByLabel("Role").selectOption("Reviewer");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.getByRole("button", { name: "Edit profile", exact: true }).waitFor();
    assert.equal(await page.getByText("Your role changed").count(), 0);
    assert.equal(await page.getByRole("button", { name: "LeadDesk" }).count(), 0);

    const userId = await page.evaluate(() => JSON.parse(localStorage.getItem("tallowin.offline-identity")).session.userId);
    await serviceRest(backend, "PATCH", `profiles?id=eq.${userId}`, { role: "Leadership" });
    await page.getByText("You're now in Leadership").waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "LeadDesk" }).waitFor();

    // Now a lead, she can open a leadership chat with another lead.
    await page.getByRole("button", { name: "People" }).click();
    await page.getByRole("button", { name: "Start a chat with Ben Baker" }).click();
    // Chats opens with that chat.
    await page.getByRole("heading", { name: "Ben Baker", exact: true }).waitFor({ timeout: 20_000 });
    await page.getByRole("button", { name: "Your profile" }).click();
    await page.getByRole("button", { name: /^Contacts/ }).click();
    await page.getByRole("button", { name: /Ben Baker/ }).waitFor({ timeout: 20_000 });
    await context.close();
  });
});

describe("people and profile", () => {
  test("People lists users by role; the profile saves skills, languages and a photo", async () => {
    const { context, page } = await newPage();
    await signIn(page, "paul.people@example.com");
    await page.getByRole("button", { name: "People" }).click();
    await page.getByRole("region", { name: "Operations" }).waitFor({ timeout: 20_000 });
    await shot(page, "people-light");

    await page.getByRole("button", { name: "Your profile" }).click();
    await page.getByRole("button", { name: "Edit profile", exact: true }).click();
    const skill = page.getByLabel("Add skill");
    for (const s of ["Rating", "rating", "Coding"]) {
      await skill.fill(s);
      await skill.press("Enter");
    }
    await page.getByLabel("Knowledge of languages").fill("en, EN, fr, , de");
    const png = Buffer.from(
      await page.evaluate(async () => {
        const c = document.createElement("canvas");
        c.width = 600;
        c.height = 300;
        const x = c.getContext("2d");
        x.fillStyle = "#3a7";
        x.fillRect(0, 0, 600, 300);
        const b = await new Promise((r) => c.toBlob(r, "image/png"));
        return Array.from(new Uint8Array(await b.arrayBuffer()));
      }),
    );
    await page.locator("input[type=file]").setInputFiles({ name: "wide.png", mimeType: "image/png", buffer: png });
    await shot(page, "profile-edit-light");
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.getByRole("button", { name: "Edit profile", exact: true }).waitFor({ timeout: 20_000 });
    await shot(page, "profile-light");
    const identity = await page.evaluate(() => JSON.parse(localStorage.getItem("tallowin.offline-identity")));
    const [row] = await serviceRest(backend, "GET", `profiles?select=skills,languages,avatar_url&id=eq.${identity.session.userId}`);
    assert.deepEqual(row.skills, ["Rating", "Coding"]);
    assert.deepEqual(row.languages, ["en", "fr", "de"]);
    assert.match(row.avatar_url, /\/avatars\/.+\/avatar\.jpg\?v=\d+$/);
    const avatar = await fetch(row.avatar_url);
    assert.equal(avatar.status, 200);
    assert.equal(avatar.headers.get("content-type"), "image/jpeg");

    // The same photo saved again gets a new link.
    await page.getByRole("button", { name: "Edit profile", exact: true }).click();
    await page.locator("input[type=file]").setInputFiles({ name: "wide.png", mimeType: "image/png", buffer: png });
    await page.getByRole("button", { name: "Save", exact: true }).click();
    await page.getByRole("button", { name: "Edit profile", exact: true }).waitFor({ timeout: 20_000 });
    const [again] = await serviceRest(backend, "GET", `profiles?select=avatar_url&id=eq.${identity.session.userId}`);
    assert.notEqual(again.avatar_url, row.avatar_url);

    // Deleting the account removes the profile and the photo and returns to sign-in.
    await page.getByRole("button", { name: "Delete account" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete your account?" });
    assert.equal(await dialog.getByRole("button", { name: "Cancel" }).evaluate((b) => b === document.activeElement), true);
    await dialog.getByRole("button", { name: "Delete my account" }).click();
    await page.getByRole("heading", { name: "Sign in" }).waitFor({ timeout: 20_000 });
    assert.deepEqual(await serviceRest(backend, "GET", `profiles?select=id&id=eq.${identity.session.userId}`), []);
    assert.equal((await fetch(row.avatar_url.split("?")[0] + "?gone")).status >= 400, true);
    await context.close();
  });
});
