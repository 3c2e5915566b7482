import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeNative, hangingReply, jsonReply, stalledBody, type FakeHttp } from "../test/fakeNative";
import { ApiError } from "./ApiError";
import { CloudClient, cloudPath } from "./CloudClient";
import { webFetch } from "./webFetch";

const ORIGIN = "http://127.0.0.1:8787";
let fake: FakeHttp;

beforeEach(() => {
  fake = createFakeNative().http;
});
afterEach(() => vi.useRealTimers());

describe("cloudPath", () => {
  it.each([
    ["/api/jobs", "/api/coordinator/jobs"],
    ["/api/sessions/s1/sync?after=5", "/api/coordinator/sessions/s1/sync?after=5"],
    ["/api/upload-token", "/api/upload-token"],
    ["/api/billing/summary", "/api/billing/summary"],
    ["/api/billing", "/api/coordinator/billing"],
    ["/api", "/api"],
    ["/apis/jobs", "/apis/jobs"],
    ["/health", "/health"],
  ])("%s goes out as %s", (path, sent) => {
    expect(cloudPath(path)).toBe(sent);
  });
});

describe("path rules", () => {
  it.each(["//evil.example/api/me", "api/me", "/api\\me", "/api/\tme", "/api/me\u0000"])("refuses %j", async (path) => {
    const client = new CloudClient(ORIGIN, "tok", vi.fn());
    await expect(client.response(path)).rejects.toThrow("Invalid cloud request.");
    await expect(webFetch(ORIGIN, path)).rejects.toThrow("Invalid web request.");
    expect(fake.fetch).not.toHaveBeenCalled();
  });
});

describe("headers", () => {
  it("carries origin and the session cookie, and refuses redirects", async () => {
    fake.on("GET", "/api/coordinator/jobs", { status: 200, body: { jobs: [] } });
    const client = new CloudClient(ORIGIN, "tok_1", vi.fn());
    await client.jobs();
    const [call] = fake.calls;
    expect(call.url).toBe(`${ORIGIN}/api/coordinator/jobs`);
    expect(call.headers).toEqual({ origin: ORIGIN, cookie: "crvnt_session=tok_1" });
    expect(call.maxRedirections).toBe(0);
  });

  it("sends an empty cookie without a token and overrides the caller's origin and cookie", async () => {
    fake.on("POST", "/api/auth/native?action=start", { status: 200, body: {} });
    await webFetch(ORIGIN, "/api/auth/native?action=start", {
      method: "POST",
      headers: [
        ["Origin", "https://evil.example"],
        ["Cookie", "crvnt_session=stolen"],
        ["Content-Type", "application/json"],
      ],
    });
    expect(fake.calls[0].headers).toEqual({ origin: ORIGIN, cookie: "", "content-type": "application/json" });
  });

  it("adds the JSON content type to a POST through json, and encodes cursors and session ids", async () => {
    fake.on("POST", "/api/coordinator/jobs", { status: 200, body: { job: {} } });
    fake.on("GET", "/api/coordinator/jobs?cursor=a%2Fb%20c", { status: 200, body: {} });
    fake.on("GET", "/api/coordinator/sessions/s%2F1/sync?after=3", { status: 200, body: {} });
    const client = new CloudClient(ORIGIN, "t", vi.fn());
    await client.json("/api/jobs", { prompt: "x" });
    await client.jobs("a/b c");
    await client.timeline("s/1", "after=3");
    expect(fake.calls[0].headers["content-type"]).toBe("application/json");
    expect(fake.calls[0].body).toEqual({ prompt: "x" });
    expect(fake.calls[1].method).toBe("GET");
    expect(fake.calls[1].headers["content-type"]).toBeUndefined();
  });

  it("refuses an origin that is not in its serialised form", async () => {
    await expect(webFetch(`${ORIGIN}/`, "/api/me")).rejects.toThrow("Invalid web origin.");
    await expect(new CloudClient(`${ORIGIN}/`, "t", vi.fn()).response("/api/me")).rejects.toThrow(
      "Invalid cloud origin.",
    );
    expect(fake.fetch).not.toHaveBeenCalled();
  });
});

describe("failed replies", () => {
  it.each([
    [{ status: 409, body: { error: "Changed elsewhere.", code: "conflict" } }, "Changed elsewhere.", "conflict"],
    [{ status: 500, body: undefined }, "The request could not be completed.", undefined],
    [{ status: 400, body: { error: { text: "x" }, code: 7 } }, "The request could not be completed.", undefined],
    [{ status: 404, body: { code: "missing" } }, "The request could not be completed.", "missing"],
    [{ status: 302, body: undefined }, "The request could not be completed.", undefined],
  ])("%j becomes an ApiError", async (reply, message, code) => {
    fake.on("GET", "/api/coordinator/jobs", reply);
    const expired = vi.fn();
    const error = await new CloudClient(ORIGIN, "t", expired).jobs().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ message, status: reply.status });
    expect((error as ApiError).code).toBe(code);
    expect(expired).not.toHaveBeenCalled();
  });

  it("ends the session on a 401 and still rejects", async () => {
    fake.on("GET", "/api/coordinator/jobs", { status: 401, body: { error: "Signed out." } });
    const expired = vi.fn();
    await expect(new CloudClient(ORIGIN, "t", expired).jobs()).rejects.toMatchObject({ status: 401 });
    expect(expired).toHaveBeenCalledTimes(1);
  });

  it("does not end a newer session when a 401 arrives after its client was disposed", async () => {
    let answer: (r: Response) => void = () => undefined;
    fake.on("GET", "/api/coordinator/jobs", () => new Promise<Response>((resolve) => (answer = resolve)));
    const expired = vi.fn();
    const client = new CloudClient(ORIGIN, "t", expired);
    const pending = client.response("/api/jobs").catch((e: unknown) => e);
    await vi.waitFor(() => expect(fake.calls).toHaveLength(1));
    client.dispose();
    answer(jsonReply(401, {}));
    await pending;
    expect(expired).not.toHaveBeenCalled();
  });

  it("ends the session at once on a 401 whose body stalls, and still rejects", async () => {
    vi.useFakeTimers();
    fake.on("GET", "/api/coordinator/jobs", stalledBody(401));
    const expired = vi.fn(() => client.dispose());
    const client: CloudClient = new CloudClient(ORIGIN, "t", expired);
    const failure = client.jobs().catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(0);
    expect(expired).toHaveBeenCalledTimes(1);
    expect(await failure).toMatchObject({ status: 401, message: "The request could not be completed." });
  });

  it.each([
    ["the time-out", () => vi.advanceTimersByTimeAsync(1)],
    ["dispose", (client: CloudClient) => client.dispose()],
  ])("a failed reply whose body stalls still ends at %s", async (_name, end) => {
    vi.useFakeTimers();
    fake.on("GET", "/api/coordinator/jobs", stalledBody(500));
    const client = new CloudClient(ORIGIN, "t", vi.fn());
    let settled = false;
    const failure = client.jobs().catch((e: unknown) => e).finally(() => (settled = true));
    await vi.advanceTimersByTimeAsync(29_999);
    expect(settled).toBe(false);
    await end(client);
    expect(await failure).toMatchObject({ status: 500, message: "The request could not be completed." });
  });

  it("passes a failure of the fetch service on unchanged", async () => {
    fake.on("GET", "/api/coordinator/jobs", () => Promise.reject("network is down"));
    await expect(new CloudClient(ORIGIN, "t", vi.fn()).jobs()).rejects.toBe("network is down");
  });
});

describe("cancellation", () => {
  it("fails at once on a disposed client without sending", async () => {
    const client = new CloudClient(ORIGIN, "t", vi.fn());
    client.dispose();
    await expect(client.jobs()).rejects.toThrow("The session ended.");
    expect(fake.fetch).not.toHaveBeenCalled();
  });

  it("times out after the given milliseconds", async () => {
    vi.useFakeTimers();
    fake.on("GET", "/api/coordinator/jobs", hangingReply);
    const client = new CloudClient(ORIGIN, "t", vi.fn());
    const result = client.response("/api/jobs", {}, 5_000).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(4_999);
    expect(fake.calls[0].signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toMatchObject({ name: "TimeoutError", message: "The request timed out." });
  });

  it("defaults to 30 s and also stops on the caller's signal or on dispose", async () => {
    vi.useFakeTimers();
    fake.on("GET", "/api/coordinator/jobs", hangingReply);
    const client = new CloudClient(ORIGIN, "t", vi.fn());
    const timed = client.jobs().catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(await timed).toMatchObject({ name: "TimeoutError" });

    const caller = new AbortController();
    const byCaller = client.jobs(undefined, caller.signal).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(0);
    caller.abort(new Error("left the screen"));
    expect(await byCaller).toMatchObject({ message: "left the screen" });

    const byDispose = client.jobs().catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(0);
    client.dispose();
    expect(await byDispose).toMatchObject({ message: "The session ended." });
  });
});
