import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { approveDeviceCode } from "../src/areas/subscriptions";
import { startCloud } from "./cloud";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const read = async (response: Response): Promise<any> => await response.json();

let cloud: Awaited<ReturnType<typeof startCloud>>;
let token: string;

beforeEach(async () => {
  cloud = await startCloud();
  token = cloud.state.openSession(cloud.state.defaultAccount.id).token;
});
afterEach(() => cloud.close());

let keys = 0;
const post = (provider: string, action: string, body: unknown = {}, key: string | null = `key-${++keys}`) =>
  cloud.call(`/api/coordinator/connectors/${provider}/subscription/${action}`, {
    token,
    body,
    headers: key === null ? {} : { "x-corvanta-idempotency-key": key },
  });

describe("subscriptions", () => {
  it("connects Codex through its device code, seen by the next status check", async () => {
    const started = await read(await post("codex", "connect"));
    expect(started.connection).toMatchObject({ provider: "codex", connected: false, connectionState: "pending" });
    const login = started.login;
    expect(new URL(login.verificationUrl).protocol).toBe("https:");
    expect(new URL(login.verificationUrl).hostname).toBe("localhost");
    expect((await read(await post("codex", "status"))).connection.connectionState).toBe("pending");

    expect(approveDeviceCode(cloud.state, "WRONG")).toBe(false);
    expect(approveDeviceCode(cloud.state, login.userCode.toLowerCase())).toBe(true);
    const done = await read(await post("codex", "status"));
    expect(done.connection).toMatchObject({ connected: true, connectionState: "connected", accountLabel: "dev@corvanta.test · ChatGPT Plus" });
    expect(done.login).toBeNull();
    expect(done.connection.models.length).toBeGreaterThan(0);
    const { connectors } = await read(await cloud.call("/api/coordinator/connectors", { token }));
    expect(connectors).toEqual([done.connection]);
  });

  it("connects Claude with the one-time code of its authorize page, refusing a wrong one", async () => {
    const { login } = await read(await post("claude", "connect"));
    const page = new URL(login.authUrl);
    const { code } = await read(await cloud.call(`${page.pathname}${page.search}&format=json`));
    const wrong = await post("claude", "complete", { code: "nope" });
    expect(wrong.status).toBe(400);
    expect((await read(wrong)).error).toBe("That authorization code is not valid.");
    const done = await read(await post("claude", "complete", { code }));
    expect(done.connection).toMatchObject({ provider: "claude", connected: true, connectionState: "connected" });
  });

  it("answers a repeated idempotency key with the first reply and needs a key", async () => {
    const first = await read(await post("codex", "connect", {}, "same"));
    const second = await read(await post("codex", "connect", {}, "same"));
    expect(second.login.userCode).toBe(first.login.userCode);
    expect((await post("codex", "connect", {}, null)).status).toBe(400);
  });

  it("disconnects, leaving no connector and a disconnected status", async () => {
    await post("claude", "connect");
    const gone = await cloud.call("/api/coordinator/connectors/claude/subscription", { method: "DELETE", token });
    expect((await read(gone)).connection).toMatchObject({ connected: false, connectionState: "disconnected" });
    expect((await read(await cloud.call("/api/coordinator/connectors", { token }))).connectors).toEqual([]);
    expect((await read(await post("claude", "status"))).connection.connectionState).toBe("disconnected");
    expect((await post("gemini", "connect")).status).toBe(404);
  });
});
