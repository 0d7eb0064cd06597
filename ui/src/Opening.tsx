import "./styles/opening.css";

/** Shown while the interface gets ready. */
export function Opening() {
  return (
    <main className="opening" aria-busy="true">
      <img className="opening__logo" src="/logo.png" alt="" width={72} height={72} />
      <p className="opening__text" role="status">
        Opening Tallowin…
      </p>
    </main>
  );
}
