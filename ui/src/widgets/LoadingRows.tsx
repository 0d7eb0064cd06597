import "./widgets.css";

/** Four placeholder rows for a list that is still loading. */
export function LoadingRows() {
  return (
    <div className="loading-rows">
      {[0, 1, 2, 3].map((i) => (
        <div key={i} className="loading-row" aria-label="Loading" role="status" />
      ))}
    </div>
  );
}
