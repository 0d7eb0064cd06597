import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { SessionProvider } from "./context";
import { RESEND_AFTER_MS, SignIn } from "./SignIn";
import { SessionStore, WRONG_CODE } from "./store";

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

it("puts the focus in the code field, says a wrong code plainly and offers a new code after the wait", async () => {
  vi.useFakeTimers();
  const store = new SessionStore(null);
  const requestCode = vi.spyOn(store, "requestCode").mockResolvedValue();
  vi.spyOn(store, "verifyCode").mockRejectedValue(new Error(WRONG_CODE));
  render(
    <SessionProvider store={store}>
      <SignIn />
    </SessionProvider>,
  );
  expect(screen.getByLabelText("Email")).toHaveFocus();
  fireEvent.change(screen.getByLabelText("Email"), { target: { value: "Ann@Example.com" } });
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "Send code" })));
  expect(requestCode).toHaveBeenCalledWith("ann@example.com");
  expect(screen.getByLabelText("6-digit code")).toHaveFocus();

  fireEvent.change(screen.getByLabelText("6-digit code"), { target: { value: "000000" } });
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "Sign in" })));
  expect(screen.getByRole("alert")).toHaveTextContent(WRONG_CODE);
  expect(screen.getByRole("button", { name: /^Send a new code in \d+ s$/ })).toBeDisabled();
  await act(async () => vi.advanceTimersByTime(RESEND_AFTER_MS));
  await act(async () => fireEvent.click(screen.getByRole("button", { name: "Send a new code" })));
  expect(requestCode).toHaveBeenCalledTimes(2);
  expect(screen.getByLabelText("6-digit code")).toHaveFocus();
});
