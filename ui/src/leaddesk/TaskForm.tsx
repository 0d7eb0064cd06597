// The form of a new or edited task, in the desk's modal form.
import { useState } from "react";
import type { DirectoryEntry } from "../people/directory";
import { shortZoneName } from "../time/zones";
import { DeskModal } from "./DeskModal";
import { PeoplePicker } from "./PeoplePicker";
import type { DeskActions } from "./deskStore";
import { checkTask, PRIORITY_LABEL, taskZone, type Priority, type Task } from "./tasks";

export function TaskForm({
  task,
  me,
  leads,
  nameOf,
  actions,
  onClose,
}: {
  task: Task | null;
  me: string;
  leads: DirectoryEntry[];
  nameOf: (userId: string) => string;
  actions: Pick<DeskActions, "saveTask" | "deleteTask">;
  onClose: () => void;
}) {
  const [title, setTitle] = useState(task?.title ?? "");
  const [description, setDescription] = useState(task?.description ?? "");
  const [dueDate, setDueDate] = useState(task?.dueDate ?? "");
  const [priority, setPriority] = useState<Priority>(task?.priority ?? "normal");
  const [assignees, setAssignees] = useState<string[]>(task?.assigneeIds ?? []);
  const zone = task ? taskZone(task) : taskZone({ timeZone: null });

  const save = async () => {
    const checked = checkTask({ title, description, assigneeIds: assignees });
    if ("error" in checked) throw new Error(checked.error);
    await actions.saveTask(task, {
      title: checked.title,
      description: checked.description,
      assigneeIds: checked.assigneeIds,
      status: task?.status ?? "todo",
      priority,
      dueDate: dueDate || null,
    });
  };
  const remove = () => actions.deleteTask(task!.id);

  return (
    <DeskModal title={task ? "Edit task" : "New task"} remove={task ? { question: "Delete this task?", run: remove } : null} onSave={save} onClose={onClose}>
      <label className="field">
        Task name
        <input value={title} maxLength={120} required onChange={(e) => setTitle(e.target.value)} />
      </label>
      <label className="field">
        Description
        <textarea rows={4} value={description} maxLength={2000} onChange={(e) => setDescription(e.target.value)} />
      </label>
      <div className="desk-form__row">
        <label className="field">
          Due date ({shortZoneName(zone, Date.now())})
          <input type="date" value={dueDate} onChange={(e) => setDueDate(e.target.value)} />
        </label>
        <div className="field">
          <span id="task-priority">Priority</span>
          <div className="tabs" role="group" aria-labelledby="task-priority">
            {(["high", "normal", "low"] as const).map((p) => (
              <button key={p} type="button" className={`tab${priority === p ? " is-active" : ""}`} aria-pressed={priority === p} onClick={() => setPriority(p)}>
                {PRIORITY_LABEL[p]}
              </button>
            ))}
          </div>
        </div>
      </div>
      <PeoplePicker label="Assign to" addLabel="Add assignee" chosen={assignees} onChange={setAssignees} leads={leads} me={me} nameOf={nameOf} />
    </DeskModal>
  );
}
