import { describe, expect, it } from "vitest";
import type { Profile } from "../session/model";
import {
  IDLE,
  cancelEditing,
  change,
  commitSkill,
  fieldsOf,
  isEditing,
  leaveSection,
  photoChosen,
  photoRefused,
  removeSkill,
  saveFailed,
  saveRequest,
  saveStarted,
  saveStopped,
  saveSucceeded,
  startEditing,
  typeSkill,
  type ProfileDraft,
  type ProfileEditor,
} from "./profileEditor";

const saved: Profile = {
  displayName: "Ann Archer",
  role: "Reviewer",
  status: "Reviewing",
  avatarUrl: "https://x/ann.jpg",
  skills: ["Python"],
  languages: ["en", "fr"],
  domains: ["math"],
};
const savedFields: ProfileDraft = {
  displayName: "Ann Archer",
  role: "Reviewer",
  status: "Reviewing",
  avatarUrl: "https://x/ann.jpg",
  skills: ["Python"],
  languages: "en, fr",
  domains: "math",
};
const editing = startEditing(IDLE, saved);

describe("fields", () => {
  it.each<[string, ProfileEditor, Profile | null, boolean, ProfileDraft]>([
    ["the saved profile, read only", IDLE, saved, false, savedFields],
    [
      "no profile yet: empty, and editable",
      IDLE,
      null,
      true,
      {
        displayName: "",
        role: "",
        status: "",
        avatarUrl: null,
        skills: [],
        languages: "",
        domains: "",
      },
    ],
    ["editing starts from the saved profile", editing, saved, true, savedFields],
    ["edits win over the saved profile", change(editing, saved, { status: "Away" }), saved, true, { ...savedFields, status: "Away" }],
  ])("%s", (_, form, profile, editable, fields) => {
    expect(isEditing(form, profile)).toBe(editable);
    expect(fieldsOf(form, profile)).toEqual(fields);
  });

  it("editing starts afresh: earlier edits and errors go", () => {
    const stale = saveStopped(change(editing, saved, { displayName: "" }), "Enter your name.");
    const again = startEditing(leaveSection(stale), saved);
    expect(again).toEqual({ ...IDLE, editing: true, draft: savedFields });
    expect(startEditing(IDLE, null)).toBe(IDLE);
  });

  it("leaving the section or cancelling ends editing", () => {
    const edited = change(editing, saved, { status: "Away" });
    expect(isEditing(leaveSection(edited), saved)).toBe(false);
    expect(cancelEditing(saveStopped(edited, "x"))).toEqual(IDLE);
  });

  it("changes build on each other", () => {
    let form = change(editing, saved, { displayName: "Ann B" });
    form = change(form, saved, { languages: "en, de" });
    form = photoChosen(photoRefused(form, new Error("Choose an image file.")), saved, "data:image/jpeg;base64,AA");
    expect(form.error).toBeNull();
    expect(fieldsOf(form, saved)).toEqual({ ...savedFields, displayName: "Ann B", languages: "en, de", avatarUrl: "data:image/jpeg;base64,AA" });
  });

  it.each<[string, unknown, string]>([
    ["its message", new Error("Choose an image under 8 MB."), "Choose an image under 8 MB."],
    ["a fallback for an empty message", new Error(""), "Could not use that image."],
    ["a fallback for something not an Error", "broken", "Could not use that image."],
  ])("a refused photo shows %s", (_, failure, text) => {
    const form = photoRefused(editing, failure);
    expect(form.error).toBe(text);
    expect(fieldsOf(form, saved).avatarUrl).toBe(saved.avatarUrl);
  });
});

describe("skill chips", () => {
  const full = Array.from({ length: 12 }, (_, i) => `skill ${i}`);
  it.each<[string, string[], string, string[], string]>([
    ["adds the trimmed text and empties the input", ["Python"], "  SQL ", ["Python", "SQL"], ""],
    ["ignores an empty input", ["Python"], "   ", ["Python"], "   "],
    ["ignores a skill present in another case", ["Python"], "python", ["Python"], ""],
    ["takes a 12th skill", full.slice(0, 11), "Go", [...full.slice(0, 11), "Go"], ""],
    ["refuses a 13th", full, "Go", full, ""],
  ])("%s", (_, skills, input, after, inputAfter) => {
    const form = commitSkill(typeSkill(change(editing, saved, { skills }), input), saved);
    expect(fieldsOf(form, saved).skills).toEqual(after);
    expect(form.skillInput).toBe(inputAfter);
  });

  it("removes a chip", () => {
    const form = removeSkill(change(editing, saved, { skills: ["Python", "SQL"] }), saved, "Python");
    expect(fieldsOf(form, saved).skills).toEqual(["SQL"]);
  });
});

describe("saving", () => {
  it.each<[string, Partial<ProfileDraft>, { profile: Profile } | { error: string }]>([
    ["an unchanged profile as it is", {}, { profile: saved }],
    ["trimmed name and status", { displayName: "  Ann B ", status: " Away  " }, { profile: { ...saved, displayName: "Ann B", status: "Away" } }],
    [
      "lists from the language and domain lines",
      { languages: "en, EN, fr, , de", domains: " coding ,math," },
      { profile: { ...saved, languages: ["en", "fr", "de"], domains: ["coding", "math"] } },
    ],
    ["the chosen role, photo and skills", { role: "", avatarUrl: null, skills: ["Go"] }, { profile: { ...saved, role: "", avatarUrl: null, skills: ["Go"] } }],
    ["nothing without a name", { displayName: "   " }, { error: "Enter your name." }],
  ])("sends %s", (_, fields, request) => {
    expect(saveRequest({ ...savedFields, ...fields })).toEqual(request);
  });

  it("a successful save shows the saved profile again", () => {
    const done = saveSucceeded(saveStarted(change(editing, saved, { status: "Away" })));
    expect(done).toEqual(IDLE);
  });

  it.each<[string, unknown, string]>([
    ["its message", new Error("Keep your name to 40 characters."), "Keep your name to 40 characters."],
    ["a fallback for an empty message", new Error(""), "Could not save your profile."],
    ["a fallback for something not an Error", { code: "23514" }, "Could not save your profile."],
  ])("a failed save keeps the edits and shows %s", (_, failure, text) => {
    const edited = typeSkill(change(editing, saved, { displayName: "Ann B", languages: "en, de" }), "Rust");
    const started = saveStarted(saveStopped(edited, "Enter your name."));
    expect(started.saving).toBe(true);
    expect(started.error).toBeNull();
    const failed = saveFailed(started, failure);
    expect(failed).toEqual({ ...edited, saving: false, error: text });
    expect(isEditing(failed, saved)).toBe(true);
  });
});
