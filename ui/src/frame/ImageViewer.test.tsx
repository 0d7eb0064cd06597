import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { ImageViewer } from "./ImageViewer";

function Host() {
  const [dialog, setDialog] = useState(true);
  const [viewer, setViewer] = useState(true);
  if (!dialog) return <p>dialog closed</p>;
  return (
    <div
      role="dialog"
      aria-label="Event"
      onKeyDown={(e) => {
        if (e.key === "Escape") setDialog(false);
      }}>
      <input aria-label="inside dialog" />
      {viewer && <ImageViewer src="/logo.png" name="photo.png" onClose={() => setViewer(false)} />}
    </div>
  );
}

describe("image viewer", () => {
  it("zooms by 1.25 per '+' from actual size: four presses give about 244 %", () => {
    render(<Host />);
    fireEvent.click(screen.getByTitle("Actual size"));
    expect(screen.getByTitle("Actual size")).toHaveTextContent("100%");
    for (let i = 0; i < 4; i++) fireEvent.keyDown(window, { key: "+" });
    expect(screen.getByTitle("Actual size")).toHaveTextContent("244%");
    fireEvent.keyDown(window, { key: "-" });
    expect(screen.getByTitle("Actual size")).toHaveTextContent("195%");
  });

  it("Escape closes only the viewer, not the dialog under it", () => {
    render(<Host />);
    fireEvent.keyDown(screen.getByLabelText("inside dialog"), { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "photo.png" })).toBeNull();
    expect(screen.getByRole("dialog", { name: "Event" })).toBeInTheDocument();
  });
});
