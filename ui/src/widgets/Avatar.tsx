import { initials } from "../session/model";

export function Avatar({ url, name, size = 32, accent }: { url: string | null; name: string; size?: number; accent?: string }) {
  if (url) return <img className="avatar" src={url} alt="" width={size} height={size} />;
  return (
    <span className={`avatar avatar--initials accent-${accent ?? "neutral"}`} style={{ width: size, height: size, fontSize: size * 0.38 }} aria-hidden="true">
      {initials(name) || "?"}
    </span>
  );
}
