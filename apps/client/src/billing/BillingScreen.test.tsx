import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AuthContext } from "../auth/context";
import { flush } from "../auth/testing";
import type { AuthValue } from "../auth/types";
import { CloudClient } from "../cloud/CloudClient";
import { createFakeNative, hangingReply, type FakeHttp, type FakeNative } from "../test/fakeNative";
import { BillingProvider } from "./BillingProvider";
import { BillingScreen } from "./BillingScreen";
import { useBilling, type BillingValue } from "./context";


const ORIGIN = "http://127.0.0.1:8787";
const PLANS = "https://corvanta.test/pricing";
let http: FakeHttp;
let openUrl: FakeNative["open"];

const SUMMARY = {
  entitlements: [{ capability: "hosted_jobs", status: "active", sourceType: "subscription" }],
  customerConfigured: true,
  subscription: { planKey: "pro_monthly", status: "active", paymentStatus: "paid", cancelAtPeriodEnd: false },
  credits: {
    planKey: "pro_monthly",
    remainingCreditsMicros: 12_345_678,
    consumedCreditsMicros: 7_654_322,
    includedCreditsMicros: 20_000_000,
    endsAt: "2026-12-31T00:00:00Z",
    concurrencyLimit: 3,
    scheduledJobLimit: 10,
    managedTernixCapReached: false,
  },
};

const USAGE = {
  periodStart: "2026-12-01T00:00:00Z",
  periodEnd: "2026-12-31T00:00:00Z",
  aiModelCreditsMicros: 5_000_000,
  cloudWorkspaceCreditsMicros: 2_654_322,
  meteredJobCount: 1,
  recentJobs: [{ jobId: "job_1", runId: "run_1", sessionId: "ses_1", lastOccurredAt: "2026-12-14T10:00:00Z", totalCreditsMicros: 1_250_000 }],
};

function auth(): AuthValue {
  const session = { token: "t", account: { id: "a" }, expires: Date.now() + 60_000 };
  const client = new CloudClient(ORIGIN, "t", vi.fn());
  return { session, client, browser: null, computer: null, busy: false, waitingForBrowser: false, error: "", signIn: vi.fn(), signOut: vi.fn(), cancel: vi.fn() };
}

async function show() {
  const value = auth();
  render(
    <AuthContext.Provider value={value}>
      <BillingProvider authenticated plansUrl={PLANS}>
        <BillingScreen />
      </BillingProvider>
    </AuthContext.Provider>,
  );
  await act(() => flush());
  return value;
}

const calls = (path: string) => http.calls.filter((call) => call.path === path);

beforeEach(() => {
  const native = createFakeNative();
  http = native.http;
  openUrl = native.open;
  http.on("GET", "/api/billing/summary", { status: 200, body: SUMMARY });
  http.on("GET", "/api/billing/usage", { status: 200, body: USAGE });
});
afterEach(() => vi.restoreAllMocks());

describe("BillingScreen", () => {
  it("shows the plan, the balance and the period's usage", async () => {
    await show();
    expect(screen.getByRole("heading", { name: "Pro Monthly" })).toBeInTheDocument();
    expect(within(screen.getByTestId("billing-plan")).getByText("Active")).toBeInTheDocument();
    const balance = screen.getByRole("region", { name: "Credit balance" });
    expect(within(balance).getByText("12.35")).toBeInTheDocument();
    expect(within(balance).getByText("Dec 31, 2026")).toBeInTheDocument();
    expect(screen.getByText("Dec 1, 2026 – Dec 31, 2026 (UTC)")).toBeInTheDocument();
    const table = screen.getByRole("table", { name: "Recent metered tasks" });
    expect(within(table).getByRole("link", { name: "View task" })).toHaveAttribute("href", "#/tasks/ses_1");
    expect(within(table).getByText("1.25")).toBeInTheDocument();
    expect(screen.queryByText("Choose a plan to run hosted tasks.", { exact: false })).toBeNull();
  });

  it("shows an overdrawn balance with its overage and the exhausted notice", async () => {
    http.on("GET", "/api/billing/summary", {
      status: 200,
      body: { ...SUMMARY, credits: { ...SUMMARY.credits, remainingCreditsMicros: -2_500_000 } },
    });
    await show();
    expect(screen.getByText("-2.5")).toBeInTheDocument();
    expect(screen.getByText("Balance includes overage")).toBeInTheDocument();
    expect(screen.getByText("Credits exhausted.").parentElement).toHaveTextContent(
      "Credits exhausted. View plans or wait for the reset on Dec 31, 2026. View plans",
    );
  });

  it("reads a complimentary plan from a manual entitlement", async () => {
    http.on("GET", "/api/billing/summary", {
      status: 200,
      body: { entitlements: [{ capability: "hosted_jobs", status: "active", sourceType: "manual" }], customerConfigured: false },
    });
    await show();
    expect(screen.getByText("Complimentary access")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Manage payment settings" })).toBeNull();
  });

  it.each([
    [{ status: 200, body: { customerConfigured: true } }, "Billing is temporarily unavailable. Retry"],
    [{ status: 200, body: { entitlements: [], customerConfigured: "true" } }, "Billing is temporarily unavailable. Retry"],
    [{ status: 503, body: { error: "down", code: "billing_unavailable" } }, "Billing is temporarily unavailable. Retry"],
    [
      { status: 402, body: { error: "no credits", code: "credits_exhausted" } },
      "Credits are exhausted. Wait for the next reset or review your plan. Usage & Billing",
    ],
    [{ status: 401, body: { error: "expired" } }, "Sign in again to view billing. Sign in"],
  ])("explains a failed summary %j", async (reply, text) => {
    http.on("GET", "/api/billing/summary", reply);
    await show();
    expect(screen.getByRole("alert")).toHaveTextContent(text);
    expect(screen.queryByRole("region", { name: "Credit balance" })).toBeNull();
  });

  it("drops the shown summary when a refresh fails, and retries to recover it", async () => {
    await show();
    http.on("GET", "/api/billing/summary", { status: 500, body: { error: "boom" } });
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await act(() => flush());
    expect(screen.queryByText("Pro Monthly")).toBeNull();
    http.on("GET", "/api/billing/summary", { status: 200, body: SUMMARY });
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: "Retry" }));
    await act(() => flush());
    expect(screen.getByRole("heading", { name: "Pro Monthly" })).toBeInTheDocument();
    expect(calls("/api/billing/usage")).toHaveLength(2);
  });

  it("joins a running load instead of starting another", async () => {
    http.on("GET", "/api/billing/summary", hangingReply);
    await show();
    expect(screen.getByRole("button", { name: "Refreshing…" })).toBeDisabled();
    expect(screen.getByRole("status")).toHaveTextContent("Loading usage and billing…");
    expect(calls("/api/billing/summary")).toHaveLength(1);
  });

  it("hands every caller of a refresh the one load in flight", async () => {
    let billing: BillingValue | null = null;
    function Probe() {
      billing = useBilling();
      return null;
    }
    http.on("GET", "/api/billing/summary", hangingReply);
    render(
      <AuthContext.Provider value={auth()}>
        <BillingProvider authenticated plansUrl={PLANS}>
          <Probe />
        </BillingProvider>
      </AuthContext.Provider>,
    );
    await act(() => flush());
    const first = billing!.refresh();
    expect(billing!.refresh()).toBe(first);
    expect(calls("/api/billing/summary")).toHaveLength(1);
    http.on("GET", "/api/billing/summary", { status: 200, body: SUMMARY });
    await act(() => billing!.refresh(true));
    expect(calls("/api/billing/summary")).toHaveLength(2);
    expect(billing!.summary).toEqual(SUMMARY);
  });

  it("offers a retry when the usage cannot be loaded", async () => {
    http.on("GET", "/api/billing/usage", { status: 500, body: {} });
    await show();
    expect(screen.getByText("Usage is unavailable.")).toBeInTheDocument();
    http.on("GET", "/api/billing/usage", { status: 200, body: { ...USAGE, recentJobs: [] } });
    fireEvent.click(screen.getByRole("button", { name: "Retry usage" }));
    await act(() => flush());
    expect(screen.getByText("No recent metered tasks reported.")).toBeInTheDocument();
  });
});

describe("payment settings", () => {
  it("opens an https portal with a fresh idempotency key per click", async () => {
    http.on("POST", "/api/billing/portal-sessions", { status: 200, body: { url: "https://billing.example.test/p/1" } });
    await show();
    const button = screen.getByRole("button", { name: "Manage payment settings" });
    fireEvent.click(button);
    fireEvent.click(button);
    expect(screen.getByRole("button", { name: "Opening payment settings…" })).toBeDisabled();
    await act(() => flush());
    fireEvent.click(screen.getByRole("button", { name: "Manage payment settings" }));
    await act(() => flush());
    const posts = calls("/api/billing/portal-sessions");
    expect(posts).toHaveLength(2);
    expect(posts[0].body).toEqual({});
    expect(posts[0].headers["content-type"]).toBe("application/json");
    expect(posts[0].headers["idempotency-key"]).toMatch(/^[0-9a-f-]{36}$/);
    expect(posts[1].headers["idempotency-key"]).not.toBe(posts[0].headers["idempotency-key"]);
    expect(openUrl).toHaveBeenCalledWith("https://billing.example.test/p/1");
  });

  it.each([["http://billing.example.test/p/1"], ["javascript:alert(1)"], [""]])("never opens %j", async (url) => {
    http.on("POST", "/api/billing/portal-sessions", { status: 200, body: { url } });
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Manage payment settings" }));
    await act(() => flush());
    expect(openUrl).not.toHaveBeenCalled();
    expect(screen.getByRole("alert")).toHaveTextContent("Billing is temporarily unavailable. Retry");
    expect(screen.getByRole("heading", { name: "Pro Monthly" })).toBeInTheDocument();
  });
});
