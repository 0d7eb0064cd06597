// The custom page of the room where trainers hand in tasks for payouts: the
// page, the user's activity and the room's form.
import { Markdown } from "./Markdown";
import { RoomFormView } from "./RoomFormView";
import type { CustomPageProps } from "./RoomView";

const LAST = new Intl.DateTimeFormat(undefined, { month: "short", day: "numeric" });

export default function EarnPage({ room, detail, reload, submit }: CustomPageProps) {
  const count = detail.submissions.length;
  const last = detail.submissions[0];
  return (
    <>
      {detail.page.trim() && <Markdown source={detail.page} />}
      {room.joined ? (
        <>
          <section className="room__section" aria-labelledby="earn-activity">
            <h3 id="earn-activity">Your activity in this room</h3>
            <div className="earn-tiles">
              <div className="earn-tile">
                <strong>{count}</strong>
                <span className="muted">{count === 1 ? "task submitted" : "tasks submitted"}</span>
              </div>
              <div className="earn-tile">
                <strong>{last ? LAST.format(new Date(last.createdAt)) : "—"}</strong>
                <span className="muted">last submission</span>
              </div>
            </div>
          </section>
          {detail.form && (
            <RoomFormView
              form={detail.form}
              submissions={detail.submissions}
              onSubmit={async (answers) => {
                const stored = await submit(answers);
                await reload();
                return stored;
              }}
            />
          )}
        </>
      ) : (
        <p className="notice room__join-note">Join the room to submit tasks and track your payouts.</p>
      )}
    </>
  );
}
