import { render, screen } from "@testing-library/react";
import { expect, it } from "vitest";
import { Opening } from "./Opening";

it("shows the opening state with the logo", () => {
  render(<Opening />);
  expect(screen.getByRole("status")).toHaveTextContent("Opening Tallowin\u2026");
  expect(document.querySelector("img")).toHaveAttribute("src", "/logo.png");
});
