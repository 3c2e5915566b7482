import { existsSync, readFileSync } from "node:fs";
import { request } from "node:https";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { startCloud } from "./cloud";

const certs = fileURLToPath(new URL("../../certs/", import.meta.url));
const present = existsSync(`${certs}server.pem`) && existsSync(`${certs}test-root.pem`);

let cloud: Awaited<ReturnType<typeof startCloud>>;
let token: string;

beforeEach(async () => {
  cloud = await startCloud(present ? { uploadsPort: 0, certFile: `${certs}server.pem`, keyFile: `${certs}server.key` } : {});
  token = cloud.state.openSession(cloud.state.defaultAccount.id).token;
});
afterEach(() => cloud.close());

/** POSTs to the upload host as the client does: the name resolves to loopback, the test root is trusted. */
function upload(address: string, body?: Buffer | string): Promise<{ status: number; body: Record<string, unknown> }> {
  const url = new URL(address);
  return new Promise((resolve, reject) => {
    const req = request(
      url,
      {
        method: "POST",
        ca: readFileSync(`${certs}test-root.pem`),
        lookup: (_host, options, done) =>
          options.all ? done(null, [{ address: "127.0.0.1", family: 4 }]) : done(null, "127.0.0.1", 4),
      },
      (res) => {
        let text = "";
        res.on("data", (chunk) => (text += chunk));
        res.on("end", () => resolve({ status: res.statusCode ?? 0, body: JSON.parse(text || "{}") }));
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

async function grant(name: string, sizeBytes: number) {
  const response = await cloud.call("/api/upload-token", { body: { name, sizeBytes, mediaType: "" }, token });
  expect(response.status).toBe(200);
  return (await response.json()) as { uploadId: string; url: string; flow: string; multipart?: Record<string, string> };
}

describe.skipIf(!present)("upload host", () => {
  it("takes a single body on uploads.<label>.localhost and keeps its bytes", async () => {
    const granted = await grant("a.txt", 3);
    expect(granted.flow).toBe("single");
    expect(new URL(granted.url).hostname).toBe("uploads.u1.localhost");
    expect((await upload(granted.url, "abc")).status).toBe(200);
    expect(cloud.state.uploads.records.get(granted.uploadId)?.bytes?.toString()).toBe("abc");
  });

  it("assembles a multipart upload from its parts, after a part failed once", async () => {
    const size = 16_777_216 + 5;
    const data = Buffer.alloc(size, 7);
    data[size - 1] = 9;
    const granted = await grant("big.bin", size);
    expect(granted.flow).toBe("multipart");
    const { r2UploadId } = (await upload(granted.multipart!.create)).body;
    const part = (n: number) => `${granted.multipart!.part}&r2UploadId=${r2UploadId}&partNumber=${n}`;
    cloud.state.uploads.failParts = 1;
    expect((await upload(part(1), data.subarray(0, 16_777_216))).status).toBe(500);
    const first = await upload(part(1), data.subarray(0, 16_777_216));
    const second = await upload(part(2), data.subarray(16_777_216));
    const parts = [first, second].map((reply, index) => ({ partNumber: index + 1, etag: reply.body.etag }));
    const done = await upload(`${granted.multipart!.complete}&r2UploadId=${r2UploadId}`, JSON.stringify({ parts }));
    expect(done.status).toBe(200);
    expect(cloud.state.uploads.records.get(granted.uploadId)?.bytes?.equals(data)).toBe(true);
  }, 30_000);

  it.each([
    ["a wrong signature", (url: string) => url.replace(/signature=[^&]+/, "signature=forged"), 403],
    ["a part before create", (url: string) => url.replace("/uploads/content", "/uploads/multipart/part"), 404],
  ])("refuses %s", async (_what, change, status) => {
    const granted = await grant("a.txt", 3);
    expect((await upload(change(granted.url), "abc")).status).toBe(status);
  });
});

describe("tasks and agent options", () => {
  it("adds a follow-up to a known conversation only", async () => {
    const body = { prompt: "Plan", title: "Plan", harnessId: "ternix", submissionId: "submission_1" };
    const { job } = (await (await cloud.call("/api/coordinator/jobs", { body, token })).json()) as { job: { sessionId: string } };
    const follow = { message: "More", harnessId: "ternix", submissionId: "submission_2" };
    const reply = await cloud.call(`/api/coordinator/sessions/${job.sessionId}/messages`, { body: follow, token });
    expect(((await reply.json()) as { job: { sessionId: string } }).job.sessionId).toBe(job.sessionId);
    expect((await cloud.call("/api/coordinator/sessions/ses_unknown/messages", { body: follow, token })).status).toBe(404);
  });

  it("lists models, connectors and a subscription's status", async () => {
    cloud.state.agents.connectors.push({ id: "cx_1", provider: "codex" });
    cloud.state.agents.subscriptions.codex = { id: "cx_1", connected: true, connectionState: "connected", models: [] };
    const models = (await (await cloud.call("/api/coordinator/harnesses/ternix/models", { token })).json()) as { models: unknown[] };
    expect(models.models.length).toBeGreaterThan(0);
    const connectors = await (await cloud.call("/api/coordinator/connectors", { token })).json();
    expect(connectors).toEqual({ connectors: [{ id: "cx_1", provider: "codex" }] });
    const status = await cloud.call("/api/coordinator/connectors/codex/subscription/status", { body: {}, token });
    expect(((await status.json()) as { connection: { connected: boolean } }).connection.connected).toBe(true);
    expect((await cloud.call("/api/coordinator/connectors", {})).status).toBe(401);
  });
});
