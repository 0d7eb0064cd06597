import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { linkLabels } from "../cellText";
import { changeKind } from "../convert";
import type { VaultColumn, VaultData } from "../model";
import { PreviewCache } from "../previews";
import { Cell } from "./Cell";
import { CellEnvContext, type CellEnv } from "./env";

const people = {
  id: "people",
  name: "People",
  category: "",
  columns: [{ id: "name", name: "Name", kind: "text" }],
  rows: [
    { id: "p1", cells: { name: "Ada" } },
    { id: "p2", cells: { name: "Ben" } },
  ],
};
const data: VaultData = { tables: [people] };

function renderCell(column: VaultColumn, value: unknown, editing: boolean, env: Partial<CellEnv> = {}) {
  const onChange = vi.fn();
  const full: CellEnv = {
    path: "/home/ada/My Vault.vault",
    tableName: "Books",
    data,
    labels: linkLabels(data),
    files: { attach: vi.fn(async () => null), open: vi.fn(async () => {}), reveal: vi.fn(async () => {}) },
    previews: new PreviewCache(async () => "data:image/png;base64,AA=="),
    showError: vi.fn(),
    goTo: vi.fn(),
    openImage: vi.fn(),
    newId: () => "new",
    ...env,
  };
  render(
    <CellEnvContext.Provider value={full}>
      <Cell column={column} value={value} editing={editing} onChange={onChange} />
    </CellEnvContext.Provider>,
  );
  return { onChange, env: full };
}

describe("editors", () => {
  it("stores null for a cleared number, not 0", () => {
    const { onChange } = renderCell({ id: "c", name: "Pages", kind: "number" }, 12, true);
    fireEvent.change(screen.getByLabelText("Pages"), { target: { value: "" } });
    expect(onChange).toHaveBeenLastCalledWith(null);
  });

  it("stores the trimmed non-empty lines of a list", () => {
    const { onChange } = renderCell({ id: "c", name: "Tags", kind: "list" }, null, true);
    fireEvent.change(screen.getByLabelText("Tags"), { target: { value: " a\n\nb " } });
    expect(onChange).toHaveBeenLastCalledWith(["a", "b"]);
  });

  // One-line fields would drop line breaks the user never touched.
  it.each([
    ["text", true],
    ["email", false],
    ["url", false],
    ["password", false],
  ])("%s: the field keeps the line breaks of its value through an edit", (kind, newLines) => {
    const { onChange } = renderCell({ id: "c", name: "Value", kind }, "red\ngreen", true);
    const field = screen.getByLabelText<HTMLInputElement | HTMLTextAreaElement>("Value");
    expect(field.value).toBe("red\ngreen");
    fireEvent.change(field, { target: { value: `${field.value}!` } });
    expect(onChange).toHaveBeenLastCalledWith("red\ngreen!");
    // Enter starts a new line only where the kind has lines.
    expect(fireEvent.keyDown(field, { key: "Enter" })).toBe(newLines);
  });

  it("a list turned into text, edited, and turned back keeps its items", () => {
    const table = { id: "t", name: "T", category: "", columns: [{ id: "c", name: "Tags", kind: "list" }], rows: [{ id: "r", cells: { c: ["red", "green"] } }] };
    const asText = changeKind({ tables: [table] }, "t", "c", "text", () => "x");
    const { onChange } = renderCell(asText.tables[0]!.columns[0]!, asText.tables[0]!.rows[0]!.cells.c, true);
    const field = screen.getByLabelText<HTMLTextAreaElement>("Tags");
    fireEvent.change(field, { target: { value: `${field.value}!` } });
    const edited = { ...asText.tables[0]!, rows: [{ id: "r", cells: { c: onChange.mock.lastCall![0] } }] };
    expect(changeKind({ tables: [edited] }, "t", "c", "list", () => "x").tables[0]!.rows[0]!.cells.c).toEqual(["red", "green!"]);
  });

  it("shows a link to a deleted row as such, and sets it again from the menu", async () => {
    const { onChange } = renderCell({ id: "c", name: "Owner", kind: "link", target: "people" }, "gone", true);
    const menu = screen.getByRole("button", { name: "Owner" });
    expect(menu).toHaveTextContent("Deleted row");
    expect(screen.queryByRole("button", { name: "Go to this row" })).toBeNull();
    fireEvent.click(menu);
    fireEvent.click(await screen.findByRole("menuitem", { name: "Ben" }));
    expect(onChange).toHaveBeenCalledWith("p2");
  });

  it("offers only rows not yet linked, and says when every row is", () => {
    renderCell({ id: "c", name: "Helpers", kind: "links", target: "people" }, ["p1", "p2"], true);
    expect(screen.getByRole("button", { name: "Helpers: add a link" })).toHaveTextContent("Every row is linked");
    expect(screen.getByRole("button", { name: "Remove Ada" })).toBeInTheDocument();
  });

  it("does not list a file twice when it is attached again", async () => {
    const attach = vi.fn(async () => ["attachments/Books/a.png", "attachments/Books/b.pdf"]);
    const { onChange } = renderCell({ id: "c", name: "Files", kind: "files", preview: false }, ["attachments/Books/a.png"], true, {
      files: { attach, open: vi.fn(), reveal: vi.fn() },
    });
    fireEvent.click(screen.getByRole("button", { name: "Attach files" }));
    await waitFor(() => expect(onChange).toHaveBeenCalledWith(["attachments/Books/a.png", "attachments/Books/b.pdf"]));
    expect(attach).toHaveBeenCalledWith("/home/ada/My Vault.vault", "Books");
  });

  it("reports a failed attach in the error line", async () => {
    const showError = vi.fn();
    renderCell({ id: "c", name: "Files", kind: "files" }, null, true, {
      showError,
      files: { attach: () => Promise.reject(new Error("")), open: vi.fn(), reveal: vi.fn() },
    });
    fireEvent.click(screen.getByRole("button", { name: "Attach files" }));
    await waitFor(() => expect(showError).toHaveBeenCalledWith("Could not use that file."));
  });
});

describe("views", () => {
  it("opens a bare host name with the secure web scheme", () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    renderCell({ id: "c", name: "Site", kind: "url" }, " example.com/docs ", false);
    fireEvent.click(screen.getByRole("button", { name: "example.com/docs" }));
    expect(open).toHaveBeenCalledWith("https://example.com/docs", "_blank", "noopener,noreferrer");
  });

  it("shows a text with a space as plain text, with its copy button", () => {
    renderCell({ id: "c", name: "", kind: "url" }, "not an address", false);
    expect(screen.getByText("not an address").tagName).toBe("SPAN");
    expect(screen.getByRole("button", { name: "Copy value" })).toBeInTheDocument();
  });

  it("hides a password until asked and never offers the cell copy", () => {
    renderCell({ id: "c", name: "Secret", kind: "password" }, "hunter2", false);
    expect(screen.queryByText("hunter2")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Show password" }));
    expect(screen.getByText("hunter2")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Copy password" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Copy Secret" })).toBeNull();
  });

  it("follows a link to its row, and names a deleted one", () => {
    const goTo = vi.fn();
    renderCell({ id: "c", name: "Who", kind: "links", target: "people" }, ["p2", "gone"], false, { goTo });
    fireEvent.click(screen.getByRole("button", { name: "Ben" }));
    expect(goTo).toHaveBeenCalledWith("people", "p2");
    expect(screen.getByText("Deleted row")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Ben" })).toHaveAttribute("title", "Open in People");
  });

  it("opens sub-table items in a dialog; removing the last item stores null", () => {
    const column: VaultColumn = { id: "c", name: "Steps", kind: "subtable", columns: [{ id: "s", name: "Step", kind: "text" }] };
    const { onChange } = renderCell(column, [{ id: "i1", cells: { s: "Sand" } }], true);
    fireEvent.click(screen.getByRole("button", { name: "1 item" }));
    expect(screen.getByRole("dialog", { name: "Steps" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Delete item" }));
    expect(onChange).toHaveBeenCalledWith(null);
  });
});
