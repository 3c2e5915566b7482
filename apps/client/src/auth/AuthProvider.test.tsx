import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { AppShell } from "../shell/AppShell";
import { AuthProvider } from "./AuthProvider";
import {
  callback,
  createConnections,
  createServices,
  flush,
  grant,
  startUrl,
  storedAttempt,
  useDigestWithoutThreads,
  type FakeServices,
} from "./testing";


let services: FakeServices;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(window, "scrollTo").mockImplementation(() => undefined);
  useDigestWithoutThreads();
  services = createServices();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

it("signs in from the top bar through the browser and shows the workspace", async () => {
  const connections = createConnections();
  services.http.on("POST", "/api/auth/native?action=start", { status: 200, body: { url: startUrl() } });
  services.http.on("POST", "/api/auth/native?action=exchange", { status: 200, body: grant() });
  services.http.on("GET", "/api/coordinator/jobs", {
    status: 200,
    body: { jobs: [{ id: "j1", sessionId: "s1", prompt: "Research competitors" }] },
  });
  render(
    <AuthProvider deps={{ connections: connections.factory }}>
      <AppShell />
    </AuthProvider>,
  );
  expect(screen.getByRole("button", { name: "Please wait…" })).toBeDisabled();
  await act(() => flush());

  fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
  await act(() => flush());
  expect(services.open).toHaveBeenCalledTimes(1);
  expect(screen.getByRole("status")).toHaveTextContent("In your browser, click “Open Corvanta” to finish signing in.");

  act(() => services.deepLink.deliver(callback(storedAttempt(services).state)));
  await act(() => flush());
  expect(screen.getByText("Cloud workspace")).toBeInTheDocument();
  expect(screen.getByRole("button", { name: /Ada/ })).toHaveTextContent("ada@example.test");
  expect(screen.getByRole("link", { name: "Research competitors" })).toHaveAttribute("href", "#/tasks/s1");
  expect(screen.queryByRole("status")).not.toBeInTheDocument();
});
