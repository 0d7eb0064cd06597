import { beforeEach, describe, expect, it } from "vitest";
import {
  KEY_OFFLINE_ACCOUNTS,
  KEY_OFFLINE_IDENTITY,
  checkRole,
  codeInput,
  defaultProfile,
  initials,
  nameFromEmail,
  normaliseEmail,
  readOfflineAccounts,
  roleChangeNotice,
  withAccountFirst,
} from "./model";

beforeEach(() => localStorage.clear());

describe("sign-in input", () => {
  it.each([
    ["  Mary.Lee@Example.COM ", "mary.lee@example.com"],
    ["a@b.c", "a@b.c"],
    ["a@localhost", null],
    ["no-at.example.com", null],
    ["a b@example.com", null],
    ["a@@example.com", null],
    ["a@example.", null],
  ])("address %j → %j", (input, expected) => {
    expect(normaliseEmail(input)).toBe(expected);
  });

  it.each([
    ["12ab34", "1234"],
    ["123 456 789", "123456"],
    ["code", ""],
  ])("code field keeps digits of %j", (input, expected) => {
    expect(codeInput(input)).toBe(expected);
  });
});

describe("default profile", () => {
  it.each([
    ["mary_ann.lee@example.com", "Mary Ann Lee"],
    ["..jo--de__x@example.com", "Jo De X"],
    ["aNNa@example.com", "ANNa"],
  ])("%s is named %j", (email, name) => {
    expect(nameFromEmail(email)).toBe(name);
  });

  it("has empty role, status, lists and no avatar", () => {
    expect(defaultProfile("ben@example.com")).toEqual({
      displayName: "Ben",
      role: "",
      status: "",
      avatarUrl: null,
      skills: [],
      languages: [],
      domains: [],
    });
  });
});

describe("role check", () => {
  it("stays silent on the first profile and reports later changes once", () => {
    expect(checkRole("u1", "Reviewer")).toBeNull();
    expect(checkRole("u1", "Reviewer")).toBeNull();
    expect(checkRole("u1", "Leadership")).toEqual({ from: "Reviewer", to: "Leadership" });
    expect(checkRole("u1", "Leadership")).toBeNull();
  });

  it.each([
    [{ from: "Reviewer", to: "Leadership" }, "You're now in Leadership", "An admin gave you the Leadership role. LeadDesk is now in the sidebar."],
    [{ from: "Leadership", to: "Engineer" }, "Leadership role removed", "Your role is now Engineer. LeadDesk is no longer available."],
    [{ from: "Leadership", to: "" }, "Leadership role removed", "LeadDesk is no longer available."],
    [{ from: "Designer", to: "Engineer" }, "Your role changed", "Your role is now Engineer."],
    [{ from: "Designer", to: "" }, "Your role changed", "Your role was cleared."],
  ])("notice for %j", (change, title, body) => {
    expect(roleChangeNotice(change)).toEqual({ title, body });
  });
});

describe("offline accounts", () => {
  const account = (userId: string, name = userId) => ({
    session: { userId, email: `${userId}@example.com` },
    profile: { ...defaultProfile(`${userId}@example.com`), displayName: name },
  });

  it("drops malformed entries and puts a missing stored identity first", () => {
    localStorage.setItem(KEY_OFFLINE_ACCOUNTS, JSON.stringify([account("a"), { session: {} }, { session: { userId: "x" } }, 5]));
    localStorage.setItem(KEY_OFFLINE_IDENTITY, JSON.stringify(account("b")));
    expect(readOfflineAccounts().map((a) => a.session.userId)).toEqual(["b", "a"]);
  });

  it("reads damaged storage as empty", () => {
    localStorage.setItem(KEY_OFFLINE_ACCOUNTS, "{not json");
    localStorage.setItem(KEY_OFFLINE_IDENTITY, "[]");
    expect(readOfflineAccounts()).toEqual([]);
  });

  it("moves a returning user to the front without duplicates", () => {
    const list = [account("a"), account("b"), account("c")];
    expect(withAccountFirst(list, account("b", "Ben 2")).map((a) => a.profile.displayName)).toEqual(["Ben 2", "a", "c"]);
  });
});

it.each([
  ["Mary Ann Lee", "MA"],
  ["cleo", "CL"],
  ["  ", ""],
])("initials of %j are %j", (name, expected) => {
  expect(initials(name)).toBe(expected);
});
