// The items of a sub-table cell in a dialog: numbered, one column per
// sub-column, and in edit mode items can be added and deleted.
import { itemsInput } from "../cellInput";
import { itemsOf, subColumnsOf, type SubItem, type VaultColumn } from "../model";
import { Modal } from "../Modal";
import { VaultIcon } from "../VaultIcon";
import { Cell } from "./Cell";
import { useCellEnv } from "./env";

export function SubtableDialog({
  column,
  value,
  editing,
  onChange,
  onClose,
}: {
  column: VaultColumn;
  value: unknown;
  editing: boolean;
  onChange: (value: SubItem[] | null) => void;
  onClose: () => void;
}) {
  const env = useCellEnv();
  const subs = subColumnsOf(column);
  const items = itemsOf(value);
  const setItem = (id: string, subId: string, v: unknown) =>
    onChange(itemsInput(items.map((item) => (item.id === id ? { ...item, cells: { ...item.cells, [subId]: v } } : item))));

  const footer = editing ? (
    <>
      {subs.length > 0 && (
        <button type="button" className="btn vault-add" onClick={() => onChange([...items, { id: env.newId(), cells: {} }])}>
          <VaultIcon name="plus" size={14} /> Item
        </button>
      )}
      <button type="button" className="btn btn--primary" onClick={onClose}>
        Done
      </button>
    </>
  ) : null;

  return (
    <Modal title={column.name || "Sub-table"} wide onClose={onClose} footer={footer}>
      {subs.length === 0 ? (
        <p className="vault-empty-line">
          {editing ? "This sub-table has no columns yet. Add some with Columns in its header." : "This sub-table has no columns yet."}
        </p>
      ) : items.length === 0 ? (
        <p className="vault-empty-line">No items yet.</p>
      ) : (
        <div className="subtable__scroll">
          <table className="subtable">
            <thead>
              <tr>
                <th scope="col" className="subtable__no">
                  No
                </th>
                {subs.map((sub) => (
                  <th key={sub.id} scope="col">
                    {sub.name || "Untitled"}
                  </th>
                ))}
                {editing && (
                  <th scope="col" className="subtable__actions">
                    <span className="sr-only">Delete</span>
                  </th>
                )}
              </tr>
            </thead>
            <tbody>
              {items.map((item, i) => (
                <tr key={item.id}>
                  <td className="subtable__no">{i + 1}</td>
                  {subs.map((sub) => (
                    <td key={sub.id}>
                      <Cell column={sub} value={item.cells[sub.id]} editing={editing} onChange={(v) => setItem(item.id, sub.id, v)} />
                    </td>
                  ))}
                  {editing && (
                    <td className="subtable__actions">
                      <button
                        type="button"
                        className="file-chip__icon"
                        aria-label="Delete item"
                        title="Delete item"
                        onClick={() => onChange(itemsInput(items.filter((x) => x.id !== item.id)))}>
                        <VaultIcon name="trash" size={14} />
                      </button>
                    </td>
                  )}
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      )}
    </Modal>
  );
}
