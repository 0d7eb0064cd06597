import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useSession, useSessionStore } from "../session/context";
import { LEAD_ROLE, ROLES, initials } from "../session/model";
import { SideMenu } from "../widgets/SideMenu";
import { LIST_MAX, NAME_MAX, SKILL_MAX, STATUS_MAX } from "./fields";
import { preparePhoto } from "./photo";
import * as editor from "./profileEditor";
import type { ChatSummary } from "./contacts";
import { Avatar } from "../widgets/Avatar";
import { Icon } from "../widgets/Icon";
import { Menu } from "../shell/Menu";

export type ProfileSection = "edit" | "contacts" | "starred";
const SECTION_LABEL: Record<ProfileSection, string> = { edit: "Edit profile", contacts: "Contacts", starred: "Starred messages" };

export function ProfileRail({ section, onSection, summary }: { section: ProfileSection; onSection: (s: ProfileSection) => void; summary: ChatSummary | null }) {
  const store = useSessionStore();
  const { session } = useSession();
  return (
    <div className="rail__stack">
      <SideMenu
        title="Profile sections"
        active={section}
        onChoose={onSection}
        items={[
          { id: "edit", label: "Edit profile", hint: "Name, status, avatar" },
          { id: "contacts", label: "Contacts", hint: `${summary?.contacts.length ?? 0} known` },
          { id: "starred", label: "Starred messages", hint: "None saved yet" },
        ]}
      />
      <div className="rail__foot">
        <button
          type="button"
          className="btn btn--ghost btn--block"
          title={`Signed in as ${session?.email ?? ""}`}
          onClick={() => void store.signOut().catch(() => undefined)}>
          Sign out
        </button>
      </div>
    </div>
  );
}

function DeleteDialog({ onClose }: { onClose: () => void }) {
  const store = useSessionStore();
  const [running, setRunning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  useEffect(() => cancelRef.current?.focus(), []);
  useEffect(() => {
    const onKey = (e: globalThis.KeyboardEvent) => {
      if (e.key === "Escape" && !running) onClose();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [running, onClose]);
  const run = async () => {
    setRunning(true);
    setError(null);
    try {
      await store.deleteAccount();
    } catch (e) {
      setError(e instanceof Error && e.message ? e.message : "Could not delete your account.");
      setRunning(false);
    }
  };
  return (
    <div className="backdrop" data-overlay="" onMouseDown={(e) => e.target === e.currentTarget && !running && onClose()}>
      <div className="dialog" role="dialog" aria-modal="true" aria-labelledby="delete-title">
        <h2 id="delete-title">Delete your account?</h2>
        <p>This deletes your login, profile, and the contents of your messages. It can't be undone.</p>
        {error && (
          <p className="form-error" role="alert">
            {error}
          </p>
        )}
        <div className="row row--end">
          <button ref={cancelRef} type="button" className="btn" onClick={onClose} disabled={running}>
            Cancel
          </button>
          <button type="button" className="btn btn--danger" onClick={() => void run()} disabled={running}>
            {running ? "Deleting…" : "Delete my account"}
          </button>
        </div>
      </div>
    </div>
  );
}

export function ProfileScreen({
  section,
  onSection,
  onBackToMessages,
  summary,
  onOpenChat,
}: {
  section: ProfileSection;
  onSection: (s: ProfileSection) => void;
  onBackToMessages: () => void;
  summary: ChatSummary | null;
  onOpenChat: (conversationId: string) => void;
}) {
  const store = useSessionStore();
  const { session, profile } = useSession();
  const [form, setForm] = useState(editor.IDLE);
  const [deleting, setDeleting] = useState(false);
  const fileRef = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (section !== "edit") setForm(editor.leaveSection);
  }, [section]);

  const { skillInput, saving, error } = form;
  const isEditing = editor.isEditing(form, profile);
  const current = editor.fieldsOf(form, profile);
  const update = (fields: Partial<editor.ProfileDraft>) => setForm((f) => editor.change(f, profile, fields));

  const startEdit = () => {
    if (!profile) return;
    setForm((f) => editor.startEditing(f, profile));
    onSection("edit");
  };
  const commitSkill = () => setForm((f) => editor.commitSkill(f, profile));
  const onSkillKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "Enter" || e.key === ",") {
      e.preventDefault();
      commitSkill();
    }
  };
  const save = async () => {
    const request = editor.saveRequest(current);
    if ("error" in request) {
      setForm((f) => editor.saveStopped(f, request.error));
      return;
    }
    setForm(editor.saveStarted);
    try {
      await store.saveProfile(request.profile);
      setForm(editor.saveSucceeded);
    } catch (e) {
      setForm((f) => editor.saveFailed(f, e));
    }
  };
  const pickPhoto = async (file: File | undefined) => {
    if (!file) return;
    try {
      const url = await preparePhoto(file);
      setForm((f) => editor.photoChosen(f, profile, url));
    } catch (e) {
      setForm((f) => editor.photoRefused(f, e));
    }
  };

  const shownName = (isEditing ? current.displayName : profile?.displayName) || "";
  const photo = isEditing ? current.avatarUrl : (profile?.avatarUrl ?? null);
  const savedRole = profile?.role ?? "";
  const roleChoices = ["", ...ROLES.filter((r) => r !== LEAD_ROLE), ...(savedRole && !(ROLES as readonly string[]).includes(savedRole) ? [savedRole] : [])];
  const valueOr = (v: string) => v || "Not added yet";

  return (
    <section className="screen screen--narrow">
      <header className="screen__header">
        <h1>{section === "edit" ? "Personal Profile" : SECTION_LABEL[section]}</h1>
        <div className="row">
          {isEditing ? (
            <>
              {profile && (
                <button type="button" className="btn" onClick={() => setForm(editor.cancelEditing)}>
                  Cancel
                </button>
              )}
              <button type="button" className="btn btn--primary" onClick={() => void save()} disabled={saving}>
                {saving ? "Saving…" : "Save"}
              </button>
            </>
          ) : (
            <>
              <button type="button" className="btn" onClick={startEdit}>
                Edit profile
              </button>
              <button type="button" className="btn btn--danger-ghost" onClick={() => setDeleting(true)}>
                Delete account
              </button>
              <Menu
                label="Profile menu"
                title="Menu"
                icon="⋯"
                closeOn={section}
                items={[
                  ...(Object.keys(SECTION_LABEL) as ProfileSection[]).map((s) => ({ label: SECTION_LABEL[s], onSelect: () => onSection(s) })),
                  "separator",
                  { label: "Back to messages", onSelect: onBackToMessages },
                ]}
              />
            </>
          )}
        </div>
      </header>
      <div className="screen__body">
        {section === "contacts" ? (
          summary && summary.contacts.length > 0 ? (
            <ul className="contacts">
              {summary.contacts.map((contact) => (
                <li key={contact.conversationId}>
                  <button type="button" className="contacts__item" onClick={() => onOpenChat(contact.conversationId)}>
                    <Avatar url={contact.avatarUrl} name={contact.name} size={36} />
                    <span>
                      <span className="contacts__name">{contact.name}</span>
                      <span className="contacts__detail">{contact.detail}</span>
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          ) : (
            <p className="empty">People you chat with directly appear here.</p>
          )
        ) : section === "starred" ? (
          <p className="empty">No starred messages yet.</p>
        ) : (
          <div className="card profile">
            <div className="profile__top">
              {isEditing ? (
                <button
                  type="button"
                  className="profile__photo profile__photo--button"
                  onClick={() => fileRef.current?.click()}
                  aria-label="Change photo"
                  title="Change photo">
                  {photo ? <img src={photo} alt="" /> : <span className="avatar avatar--initials">{initials(shownName || session?.email || "") || "?"}</span>}
                  <span className="profile__photo-badge" aria-hidden="true">
                    <Icon name="camera" size={16} />
                  </span>
                </button>
              ) : (
                <span className="profile__photo">
                  {photo ? <img src={photo} alt="" /> : <span className="avatar avatar--initials">{initials(shownName || session?.email || "") || "?"}</span>}
                </span>
              )}
              <input
                ref={fileRef}
                type="file"
                accept="image/*"
                hidden
                onChange={(e) => {
                  void pickPhoto(e.target.files?.[0]);
                  e.target.value = "";
                }}
              />
              <div className="profile__headline">
                <h2>{shownName || session?.email}</h2>
                {isEditing ? (
                  <input
                    className="input"
                    aria-label="Short status"
                    placeholder="Write a short status"
                    maxLength={STATUS_MAX}
                    value={current.status}
                    onChange={(e) => update({ status: e.target.value })}
                  />
                ) : (
                  <p className="muted">{profile?.status || "Not added yet"}</p>
                )}
              </div>
              <div className="profile__counters">
                <div>
                  <strong>{summary?.chats.length ?? 0}</strong>
                  <span>Chats</span>
                </div>
                <div>
                  <strong>{summary?.contacts.length ?? 0}</strong>
                  <span>Contacts</span>
                </div>
              </div>
            </div>
            {error && (
              <p className="form-error" role="alert">
                {error}
              </p>
            )}
            <dl className="profile__fields">
              <dt>Name</dt>
              <dd>
                {isEditing ? (
                  <input
                    className="input"
                    aria-label="Name"
                    required
                    maxLength={NAME_MAX}
                    value={current.displayName}
                    onChange={(e) => update({ displayName: e.target.value })}
                  />
                ) : (
                  valueOr(profile?.displayName ?? "")
                )}
              </dd>
              <dt>Role</dt>
              <dd>
                {isEditing && savedRole !== LEAD_ROLE ? (
                  <select className="input" aria-label="Role" value={current.role} onChange={(e) => update({ role: e.target.value })}>
                    {roleChoices.map((r) => (
                      <option key={r} value={r}>
                        {r || "No role"}
                      </option>
                    ))}
                  </select>
                ) : isEditing ? (
                  <span>
                    Leadership <span className="muted">Set by an admin</span>
                  </span>
                ) : (
                  valueOr(savedRole)
                )}
              </dd>
              <dt>Email</dt>
              <dd>{session?.email}</dd>
              <dt>Skills</dt>
              <dd>
                {isEditing ? (
                  <div className="chips">
                    {current.skills.map((s) => (
                      <span key={s} className="chip">
                        {s}
                        <button type="button" aria-label={`Remove ${s}`} onClick={() => setForm((f) => editor.removeSkill(f, profile, s))}>
                          ×
                        </button>
                      </span>
                    ))}
                    {current.skills.length < LIST_MAX && (
                      <input
                        className="chip-input"
                        aria-label="Add skill"
                        placeholder="+ Add skill"
                        maxLength={SKILL_MAX}
                        value={skillInput}
                        onChange={(e) => setForm((f) => editor.typeSkill(f, e.target.value))}
                        onKeyDown={onSkillKey}
                        onBlur={commitSkill}
                      />
                    )}
                  </div>
                ) : (
                  valueOr((profile?.skills ?? []).join(", "))
                )}
              </dd>
              <dt>Knowledge of languages</dt>
              <dd>
                {isEditing ? (
                  <input
                    className="input"
                    aria-label="Knowledge of languages"
                    placeholder="English, Spanish"
                    value={current.languages}
                    onChange={(e) => update({ languages: e.target.value })}
                  />
                ) : (
                  valueOr((profile?.languages ?? []).join(", "))
                )}
              </dd>
              <dt>Domains</dt>
              <dd>
                {isEditing ? (
                  <input
                    className="input"
                    aria-label="Domains"
                    placeholder="Coding, math, rating"
                    value={current.domains}
                    onChange={(e) => update({ domains: e.target.value })}
                  />
                ) : (
                  valueOr((profile?.domains ?? []).join(", "))
                )}
              </dd>
            </dl>
          </div>
        )}
      </div>
      {deleting && <DeleteDialog onClose={() => setDeleting(false)} />}
    </section>
  );
}
