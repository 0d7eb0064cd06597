// Image previews of attachments, kept per Vault path and reference for the
// life of the page. A failed preview is forgotten, so that the next time it is
// wanted (the file may have been put back) it is asked for again.

export type LoadPreview = (path: string, reference: string) => Promise<string>;

export class PreviewCache {
  private readonly entries = new Map<string, Promise<string>>();

  constructor(private readonly load: LoadPreview) {}

  /** The data URL of a preview; one request per path and reference while it succeeds. */
  get(path: string, reference: string): Promise<string> {
    const key = JSON.stringify([path, reference]);
    const known = this.entries.get(key);
    if (known) return known;
    const loading = this.load(path, reference);
    this.entries.set(key, loading);
    loading.catch(() => {
      if (this.entries.get(key) === loading) this.entries.delete(key);
    });
    return loading;
  }
}
