import { render, screen } from "@testing-library/react";
import { expect, it, vi } from "vitest";
import { useAuth } from "../auth/useAuth";
import { ErrorBoundary } from "./ErrorBoundary";

function NeedsAuth() {
  useAuth();
  return null;
}

it("replaces the page after a rendering error, here a missing AuthProvider", () => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  render(
    <ErrorBoundary>
      <NeedsAuth />
    </ErrorBoundary>,
  );
  expect(screen.getByRole("main")).toHaveClass("fatal");
  expect(screen.getByRole("heading", { name: "Let’s reopen your workspace." })).toBeInTheDocument();
  expect(screen.getByText("Your cloud tasks continue running.")).toBeInTheDocument();
  expect(screen.getByRole("button", { name: "Reload Corvanta" })).toBeInTheDocument();
  expect(() => render(<NeedsAuth />)).toThrow("AuthProvider is missing.");
});
