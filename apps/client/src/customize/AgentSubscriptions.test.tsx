import { act, fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { REFRESH_EVENT } from "../navigation/links/router";
import { createFakeNative, jsonReply, type FakeHttp, type FakeNative, type HttpCall } from "../test/fakeNative";
import { AgentSubscriptions } from "./AgentSubscriptions";
import { API, renderSignedIn, settle } from "./testing";

let fakes: FakeNative;

const DEVICE = "https://localhost:8788/subscriptions/codex/device";
const CODEX = `${API}/connectors/codex/subscription`;
const CLAUDE = `${API}/connectors/claude/subscription`;
const pendingCodex = (verificationUrl = DEVICE) => ({ provider: "codex", connected: false, connectionState: "pending", login: { verificationUrl, userCode: "WDJB-MJHT" } });
const connectedClaude = { provider: "claude", connected: true, connectionState: "connected", accountLabel: "ada@example.test · Claude Pro" };

let http: FakeHttp;
let refreshes = 0;
const onRefresh = () => (refreshes += 1);
beforeEach(() => {
  fakes = createFakeNative();
  http = fakes.http;
  refreshes = 0;
  window.addEventListener(REFRESH_EVENT, onRefresh);
});
afterEach(() => {
  window.removeEventListener(REFRESH_EVENT, onRefresh);
  vi.useRealTimers();
});

const list = (...connectors: unknown[]) => http.on("GET", `${API}/connectors`, { status: 200, body: { connectors } });
const card = (name: string) => screen.getByText(name, { selector: "strong" }).closest("article") as HTMLElement;
const sent = () => http.calls.filter((call) => call.path !== `${API}/connectors`).map((call) => `${call.method} ${call.path}`);

/** A reply held until the test releases it. */
function held() {
  let release: (body: unknown) => void = () => undefined;
  const reply = (_call: HttpCall) => new Promise<Response>((resolve) => (release = (body) => resolve(jsonReply(200, body))));
  return { reply, release: (body: unknown) => release(body) };
}

describe("AgentSubscriptions", () => {
  it("shows the managed agent, then Codex and Claude Code with their states", async () => {
    list({ id: "x1", name: "Warehouse" }, { provider: "claude", connected: true, connectionState: "connected" });
    await renderSignedIn((client) => <AgentSubscriptions client={client} />);
    expect(screen.getByRole("heading", { name: "Agent subscriptions" })).toBeInTheDocument();
    const cards = screen.getAllByRole("article").map((article) => article.textContent);
    expect(cards).toEqual([
      "TernixIncluded with your Corvanta workspace.Available",
      "CodexUse your ChatGPT subscription.Not connectedConnect",
      "Claude CodeSubscription connectedConnectedDisconnect",
    ]);
    expect(within(card("Claude Code")).getByRole("button", { name: "Refresh Claude Code connection" })).toBeInTheDocument();
    expect(document.querySelector(".harness-logo-codex")).toHaveAttribute("src", "/harnesses/codex.svg");
    expect(document.querySelector("svg.harness-logo-ternix")).toBeInTheDocument();
  });

  it("shows a load failure with a retry that loads again", async () => {
    http.on("GET", `${API}/connectors`, { status: 500, body: { error: "Connectors are resting." } });
    await renderSignedIn((client) => <AgentSubscriptions client={client} />);
    expect(screen.getByRole("alert")).toHaveTextContent("Connectors are resting. Retry connections");
    list();
    fireEvent.click(screen.getByRole("button", { name: "Retry connections" }));
    expect(screen.getByRole("status")).toHaveTextContent("Loading agent connections…");
    await settle();
    expect(screen.getByText("Use your Claude subscription.")).toBeInTheDocument();
  });

  it("shows a pending Codex sign-in with its code and opens the provider's page", async () => {
    list(pendingCodex());
    await renderSignedIn((client) => <AgentSubscriptions client={client} />);
    const codex = card("Codex");
    expect(codex).toHaveTextContent("Finish signing in to connect your subscription.");
    expect(codex).toHaveTextContent("Enter this code: WDJB-MJHT");
    expect(within(codex).getByText("Pending")).toBeInTheDocument();
    fireEvent.click(within(codex).getByRole("button", { name: "Open Codex sign-in" }));
    await settle();
    expect(fakes.open).toHaveBeenCalledWith(DEVICE);
    fakes.open.mockRejectedValueOnce("no browser");
    fireEvent.click(within(codex).getByRole("button", { name: "Open Codex sign-in" }));
    await settle();
    expect(within(codex).getByRole("alert")).toHaveTextContent("Could not open sign-in. Please try again.");
  });

  it.each([
    ["http", "http://localhost:8788/device"],
    ["a user name", "https://user@localhost:8788/device"],
    ["a foreign domain", "https://openai.example.test/device"],
  ])("shows no sign-in for a Codex address with %s", async (_, address) => {
    list(pendingCodex(address));
    await renderSignedIn((client) => <AgentSubscriptions client={client} />);
    const codex = card("Codex");
    expect(codex).toHaveTextContent("Finish signing in to connect your subscription.");
    expect(codex).not.toHaveTextContent("WDJB-MJHT");
    expect(within(codex).queryByRole("button", { name: "Open Codex sign-in" })).toBeNull();
  });

  it("sends one connect for two quick clicks, with an idempotency key", async () => {
    list();
    const connect = held();
    http.on("POST", `${CODEX}/connect`, connect.reply);
    await renderSignedIn((client) => <AgentSubscriptions client={client} />);
    const button = within(card("Codex")).getByRole("button", { name: "Connect" });
    fireEvent.click(button);
    fireEvent.click(button);
    await settle();
    expect(within(card("Codex")).getByRole("button", { name: "Updating…" })).toBeDisabled();
    connect.release({ connection: { provider: "codex", connected: false, connectionState: "pending" }, login: pendingCodex().login });
    await settle();
    expect(sent()).toEqual([`POST ${CODEX}/connect`]);
    expect(http.calls.at(-1)?.headers["x-corvanta-idempotency-key"]).toMatch(/^[0-9a-f-]{36}$/);
    expect(card("Codex")).toHaveTextContent("Enter this code: WDJB-MJHT");
    expect(refreshes).toBe(0);
  });

  it("completes a Claude sign-in with the trimmed code and tells the workspace", async () => {
    list({ provider: "claude", connectionState: "pending", login: { authUrl: "https://localhost/authorize" } });
    http.on("POST", `${CLAUDE}/complete`, { status: 200, body: { connection: connectedClaude } });
    await renderSignedIn((client) => <AgentSubscriptions client={client} />);
    const claude = card("Claude Code");
    const submit = within(claude).getByRole("button", { name: "Complete sign-in" });
    fireEvent.change(within(claude).getByLabelText("Claude authorization code"), { target: { value: "   " } });
    expect(submit).toBeDisabled();
    fireEvent.change(within(claude).getByLabelText("Claude authorization code"), { target: { value: "  abc123  " } });
    fireEvent.click(submit);
    await settle();
    expect(http.calls.at(-1)?.body).toEqual({ code: "abc123" });
    expect(http.calls.at(-1)?.headers["x-corvanta-idempotency-key"]).toBeTruthy();
    expect(card("Claude Code")).toHaveTextContent("ada@example.test · Claude Pro");
    expect(refreshes).toBe(1);
  });

  it("cancels a pending sign-in without asking, and disconnects only after confirmation", async () => {
    list({ provider: "claude", connectionState: "pending", login: {} }, { ...pendingCodex(), ...connectedClaude, provider: "codex", login: undefined });
    const disconnected = { status: 200, body: { connection: { connected: false, connectionState: "disconnected" } } };
    http.on("DELETE", CLAUDE, disconnected);
    http.on("DELETE", CODEX, disconnected);
    await renderSignedIn((client) => <AgentSubscriptions client={client} />);
    fireEvent.click(screen.getByRole("button", { name: "Cancel Claude Code sign-in" }));
    await settle();
    expect(fakes.dialog.confirm).not.toHaveBeenCalled();
    expect(sent()).toEqual([`DELETE ${CLAUDE}`]);
    expect(card("Claude Code")).toHaveTextContent("Use your Claude subscription.");

    fakes.dialog.confirm.mockResolvedValueOnce(false);
    fireEvent.click(within(card("Codex")).getByRole("button", { name: "Disconnect" }));
    await settle();
    expect(fakes.dialog.confirm).toHaveBeenCalledWith("Disconnect your Codex subscription?");
    expect(sent()).toHaveLength(1);
    fakes.dialog.confirm.mockResolvedValueOnce(true);
    fireEvent.click(within(card("Codex")).getByRole("button", { name: "Disconnect" }));
    await settle();
    expect(sent()).toEqual([`DELETE ${CLAUDE}`, `DELETE ${CODEX}`]);
    expect(refreshes).toBe(2);
  });

  it("shows why it cannot ask, and stays connected, when the confirmation dialog fails", async () => {
    list({ ...connectedClaude, provider: "codex" });
    await renderSignedIn((client) => <AgentSubscriptions client={client} />);
    fakes.dialog.confirm.mockRejectedValueOnce("The dialog could not open.");
    fireEvent.click(within(card("Codex")).getByRole("button", { name: "Disconnect" }));
    await settle();
    expect(within(card("Codex")).getByRole("alert")).toHaveTextContent("The dialog could not open.");
    expect(sent()).toEqual([]);
    expect(within(card("Codex")).getByRole("button", { name: "Disconnect" })).toBeEnabled();
  });

  it("shows an action's failure and the connection's own errors", async () => {
    list({ provider: "codex", lastError: { message: "Token expired." } }, { provider: "claude", error: "Plan ended.", lastError: { message: "x" } });
    http.on("POST", `${CODEX}/connect`, () => Promise.reject({}));
    await renderSignedIn((client) => <AgentSubscriptions client={client} />);
    expect(within(card("Codex")).getByRole("alert")).toHaveTextContent("Token expired.");
    expect(within(card("Claude Code")).getByRole("alert")).toHaveTextContent("Plan ended.");
    fireEvent.click(within(card("Codex")).getByRole("button", { name: "Connect" }));
    await settle();
    expect(within(card("Codex")).getByRole("alert")).toHaveTextContent("Could not update the connection.");
  });
});

describe("AgentSubscriptions pending checks", () => {
  const status = `POST ${CODEX}/status`;
  const checks = () => sent().filter((call) => call === status).length;
  const advance = async (ms: number) => {
    await act(async () => {
      vi.advanceTimersByTime(ms);
    });
    await settle();
  };

  it("checks 3 s after becoming pending, then 5 s after each check, until connected", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    list(pendingCodex());
    http.on("POST", `${CODEX}/status`, { status: 200, body: { connection: pendingCodex(), login: pendingCodex().login } });
    await renderSignedIn((client) => <AgentSubscriptions client={client} />);
    await advance(2_999);
    expect(checks()).toBe(0);
    await advance(1);
    expect(checks()).toBe(1);
    http.on("POST", `${CODEX}/status`, { status: 503, body: {} });
    await advance(4_999);
    expect(checks()).toBe(1);
    await advance(1);
    expect(checks()).toBe(2);
    expect(within(card("Codex")).getByRole("alert")).toHaveTextContent("The request could not be completed.");
    http.on("POST", `${CODEX}/status`, { status: 200, body: { connection: { provider: "codex", connected: true, connectionState: "connected" } } });
    await advance(5_000);
    expect(checks()).toBe(3);
    expect(refreshes).toBe(1);
    expect(card("Codex")).toHaveTextContent("Subscription connected");
    await advance(60_000);
    expect(checks()).toBe(3);
  });

  it("drops a check's reply when an action started meanwhile, and checks again later", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    list(pendingCodex());
    const slow = held();
    http.on("POST", `${CODEX}/status`, slow.reply);
    await renderSignedIn((client) => <AgentSubscriptions client={client} />);
    await advance(3_000);
    const manual = held();
    http.on("POST", `${CODEX}/status`, manual.reply);
    fireEvent.click(within(card("Codex")).getByRole("button", { name: "Check sign-in" }));
    await settle();
    expect(checks()).toBe(2);
    const fresh = { ...pendingCodex().login, userCode: "NEW1-CODE" };
    manual.release({ connection: pendingCodex(), login: fresh });
    await settle();
    slow.release({ connection: pendingCodex(), login: pendingCodex().login });
    await settle();
    expect(card("Codex")).toHaveTextContent("Enter this code: NEW1-CODE");
    http.on("POST", `${CODEX}/status`, { status: 200, body: { connection: pendingCodex(), login: fresh } });
    await advance(4_999);
    expect(checks()).toBe(2);
    await advance(1);
    expect(checks()).toBe(3);
  });

  it("stops checking when the card goes away", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    list(pendingCodex());
    const view = await renderSignedIn((client) => <AgentSubscriptions client={client} />);
    view.unmount();
    await advance(10_000);
    expect(checks()).toBe(0);
  });
});
