import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AuthContext } from "../auth/context";
import { authValue, flush } from "../auth/testing";
import type { AuthValue, Session } from "../auth/types";
import { CloudClient } from "../cloud/CloudClient";
import { createFakeNative, type FakeHttp } from "../test/fakeNative";
import { AppShell } from "./AppShell";
import { prefetchScreens } from "./screens";


const ORIGIN = "http://127.0.0.1:8787";
let fake: FakeHttp;

const auth = authValue;

function signedIn(account: Session["account"], overrides: Partial<AuthValue> = {}): AuthValue {
  const session: Session = { token: "t", account, expires: Date.now() + 60_000 };
  return auth({ session, client: new CloudClient(ORIGIN, "t", vi.fn()), ...overrides });
}

async function show(value: AuthValue, hash = "") {
  window.location.hash = hash;
  await act(() => vi.advanceTimersByTimeAsync(1));
  // The screens load on first visit; here they are all loaded before the page shows one.
  await prefetchScreens();
  const view = render(
    <AuthContext.Provider value={value}>
      <AppShell />
    </AuthContext.Provider>,
  );
  await act(() => flush());
  return view;
}

async function go(hash: string) {
  window.location.hash = hash;
  await act(() => vi.advanceTimersByTimeAsync(1));
  await act(() => flush());
}

const jobCalls = () => fake.calls.filter((call) => call.path.startsWith("/api/coordinator/jobs")).length;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(window, "scrollTo").mockImplementation(() => undefined);
  fake = createFakeNative().http;
  fake.on("GET", "/api/coordinator/jobs", { status: 200, body: { jobs: [] } });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  localStorage.clear();
});

describe("signed out", () => {
  it("offers sign-in everywhere and keeps cloud screens behind it", async () => {
    const value = auth();
    await show(value, "#/tasks");
    const nav = screen.getByRole("complementary", { name: "Workspace navigation" });
    expect(within(nav).getByRole("link", { name: "Corvanta home" })).toHaveAttribute("href", "#/");
    expect(
      ["All tasks", "Library", "Scheduled", "Customize", "Settings"].map((name) =>
        within(nav).getByRole("link", { name }).getAttribute("href"),
      ),
    ).toEqual(["#/tasks", "#/library", "#/scheduled", "#/customize", "#/settings"]);
    expect(within(nav).getByRole("link", { name: "All tasks" })).toHaveAttribute("aria-current", "page");
    expect(screen.getByText("A home for your ideas, and everything they become.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Make yourself at home/ })).toHaveTextContent("Sign in to Corvanta");
    expect(screen.getByRole("heading", { name: "Your work, wherever you are." })).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Continue with Corvanta" }));
    fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
    fireEvent.click(screen.getByRole("button", { name: /Make yourself at home/ }));
    expect(value.signIn).toHaveBeenCalledTimes(3);
    expect(jobCalls()).toBe(0);
  });

  it.each([
    ["", "What can I grow for you?"],
    ["#/settings", "Your workspace"],
  ])("shows the screen of %j", async (hash, title) => {
    await show(auth(), hash);
    expect(screen.getByRole("heading", { name: title })).toBeInTheDocument();
    expect(screen.queryByText("Your work, wherever you are.")).not.toBeInTheDocument();
  });

  it("disables sign-in while busy, and shows the wait banner and the session error", async () => {
    const value = auth({ busy: true, waitingForBrowser: true, error: "Sign-in failed." });
    await show(value, "#/library");
    expect(screen.getByRole("button", { name: "Please wait…" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Continue with Corvanta" })).toBeDisabled();
    expect(screen.getByRole("alert")).toHaveTextContent("Sign-in failed.");
    const banner = screen.getByRole("status");
    expect(banner).toHaveTextContent("In your browser, click “Open Corvanta” to finish signing in.");
    fireEvent.click(within(banner).getByRole("button", { name: "Cancel" }));
    expect(value.cancel).toHaveBeenCalled();
  });
});

describe("signed in", () => {
  it.each<[Session["account"], string, string]>([
    [{ id: "a1", name: "ada", email: "ada@example.test" }, "A", "ada"],
    [{ id: "a1", email: "zoe@example.test" }, "Z", "Your workspace"],
    [{ id: "a1" }, "You", "Your workspace"],
  ])("shows the account %j", async (account, avatar, first) => {
    await show(signedIn(account));
    const button = screen.getByRole("button", { name: new RegExp(first) });
    expect(button.querySelector('[aria-hidden="true"]')).toHaveTextContent(avatar);
    expect(button).toHaveTextContent(account.email ?? "Sign in to Corvanta");
    expect(screen.getByText("Cloud workspace")).toBeInTheDocument();
    fireEvent.click(button);
    expect(window.location.hash).toBe("#/settings");
  });

  it("lists the first 16 distinct sessions under Recent tasks", async () => {
    const jobs = Array.from({ length: 40 }, (_, i) => ({
      id: `j${i}`,
      sessionId: `s${Math.floor(i / 2)}`,
      prompt: `${i}: ${"x".repeat(100)}`,
    }));
    fake.on("GET", "/api/coordinator/jobs", { status: 200, body: { jobs } });
    await show(signedIn({ id: "a1" }), "#/tasks/s3");
    const recent = screen.getByRole("region", { name: "Recent tasks" });
    const links = within(recent).getAllByRole("link");
    expect(links.map((link) => link.getAttribute("href"))).toEqual(
      Array.from({ length: 16 }, (_, i) => `#/tasks/s${i}`),
    );
    expect(links[1].textContent).toBe(`2: ${"x".repeat(72)}`);
    expect(links[3]).toHaveAttribute("aria-current", "page");
    expect(links.filter((link) => link.hasAttribute("aria-current"))).toHaveLength(1);
  });

  it("offers a retry beside the empty line when the history fails to load", async () => {
    fake.on("GET", "/api/coordinator/jobs", { status: 500, body: {} });
    await show(signedIn({ id: "a1" }));
    const recent = within(screen.getByRole("region", { name: "Recent tasks" }));
    expect(recent.getByText("A home for your ideas, and everything they become.")).toBeInTheDocument();
    const calls = jobCalls();
    fireEvent.click(screen.getByRole("button", { name: "Couldn’t load history. Retry" }));
    await act(() => flush());
    expect(jobCalls()).toBe(calls + 1);
  });

  it("reloads the history on entering a route that shows it, not between conversations", async () => {
    await show(signedIn({ id: "a1" }), "#/settings");
    const start = jobCalls();
    await go("#/customize/agents");
    expect(jobCalls()).toBe(start);
    await go("#/tasks/s1");
    expect(jobCalls()).toBe(start + 1);
    await go("#/tasks/s2");
    expect(jobCalls()).toBe(start + 1);
    await go("#/scheduled");
    expect(jobCalls()).toBe(start + 2);
  });
});

describe("the frame", () => {
  it("switches the theme from its button", async () => {
    await show(auth());
    fireEvent.click(screen.getByRole("button", { name: "Switch to dark theme" }));
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(localStorage.getItem("corvanta.client.theme")).toBe("dark");
    expect(screen.getByRole("button", { name: "Switch to light theme" })).toBeInTheDocument();
  });

  it("skips to the main region without leaving the conversation", async () => {
    await show(signedIn({ id: "a1" }), "#/tasks/s1");
    fireEvent.click(screen.getByRole("link", { name: "Skip to content" }));
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(document.activeElement).toBe(screen.getByRole("main"));
    expect(window.location.hash).toBe("#/tasks/s1");
    expect(screen.getByRole("heading", { name: "Your task" })).toBeInTheDocument();
  });

  it("opens the drawer and closes it by Escape, the backdrop, the close button or any navigation", async () => {
    await show(auth());
    const sidebar = screen.getByRole("complementary", { name: "Workspace navigation" });
    const open = () => fireEvent.click(screen.getByRole("button", { name: "Open menu" }));

    open();
    expect(sidebar).toHaveClass("is-open");
    expect(screen.getByRole("button", { name: "Open menu" })).toHaveAttribute("aria-expanded", "true");
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(sidebar).not.toHaveClass("is-open");

    open();
    fireEvent.click(screen.getByRole("button", { name: "Close navigation" }));
    expect(sidebar).not.toHaveClass("is-open");

    open();
    fireEvent.click(screen.getByRole("button", { name: "Close menu" }));
    expect(sidebar).not.toHaveClass("is-open");

    open();
    await go("#/");
    expect(sidebar).not.toHaveClass("is-open");
    expect(window.scrollTo).toHaveBeenCalledWith(0, 0);
  });

  it("remounts the screens when the account changes", async () => {
    const view = await show(auth(), "#/settings");
    const before = screen.getByRole("heading", { name: "Your workspace" });
    view.rerender(
      <AuthContext.Provider value={signedIn({ id: "a2" })}>
        <AppShell />
      </AuthContext.Provider>,
    );
    expect(screen.getByRole("heading", { name: "Your workspace" })).not.toBe(before);
  });
});
