import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { billingOf } from "../src/areas/billing";
import { startCloud } from "./cloud";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const read = async (response: Response): Promise<any> => await response.json();

let cloud: Awaited<ReturnType<typeof startCloud>>;
let token: string;

beforeEach(async () => {
  cloud = await startCloud({ seedJobs: 2 });
  token = cloud.state.openSession(cloud.state.defaultAccount.id).token;
});
afterEach(() => cloud.close());

describe("billing", () => {
  it("answers summary and usage outside the coordinator prefix", async () => {
    const summary = await read(await cloud.call("/api/billing/summary", { token }));
    expect(Array.isArray(summary.entitlements)).toBe(true);
    expect(summary.customerConfigured).toBe(true);
    const usage = await read(await cloud.call("/api/billing/usage", { token }));
    expect(usage.recentJobs[0].sessionId).toBe(cloud.state.jobsOf(cloud.state.defaultAccount.id).at(-1)?.sessionId);
    expect((await cloud.call("/api/coordinator/billing/summary", { token })).status).toBe(404);
  });

  it("opens portal sessions only with an idempotency key", async () => {
    const headers = { "content-type": "application/json", "idempotency-key": "k-1" };
    const opened = await cloud.call("/api/billing/portal-sessions", { token, body: {}, headers });
    expect((await read(opened)).url).toMatch(/^https:\/\//);
    expect(cloud.state.portalSessions).toEqual(["k-1"]);
    expect((await cloud.call("/api/billing/portal-sessions", { token, body: {} })).status).toBe(400);
  });

  it("answers a set failure with its code, and refuses without a session", async () => {
    billingOf(cloud.state, cloud.state.defaultAccount.id).failure = { status: 402, code: "credits_exhausted" };
    const response = await cloud.call("/api/billing/summary", { token });
    expect(response.status).toBe(402);
    expect((await read(response)).code).toBe("credits_exhausted");
    expect((await cloud.call("/api/billing/usage")).status).toBe(401);
  });
});
