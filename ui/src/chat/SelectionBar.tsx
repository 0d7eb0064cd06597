// The header's group in selection mode: "Cancel" and "Delete (<n>)".
export function SelectionBar({ count, onCancel, onDelete }: { count: number; onCancel: () => void; onDelete: () => void }) {
  return (
    <div className="row thread__selecting" role="group" aria-label="Selected messages">
      <button type="button" className="btn btn--small" onClick={onCancel}>
        Cancel
      </button>
      <button
        type="button"
        className="btn btn--small btn--danger"
        disabled={count === 0}
        title={count === 0 ? "Select messages to delete" : undefined}
        onClick={onDelete}>
        {count ? `Delete (${count})` : "Delete"}
      </button>
    </div>
  );
}
