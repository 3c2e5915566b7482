import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush } from "../auth/testing";
import { CloudClient } from "../cloud/CloudClient";
import { createFakeNative, hangingReply, jsonReply, type HttpCall, type FakeHttp } from "../test/fakeNative";
import { isUploadDestination } from "./destination";
import { PART_SIZE, uploadAttachment } from "./uploadAttachment";


const ORIGIN = "http://127.0.0.1:8787";
const HOST = "https://uploads.dev.localhost:8790";
const Q = "?uploadId=up_1";
const multipartGrant = (overrides: Record<string, unknown> = {}) => ({
  uploadId: "up_1",
  url: `${HOST}/uploads/content${Q}`,
  flow: "multipart",
  multipart: {
    create: `${HOST}/uploads/multipart/create${Q}`,
    part: `${HOST}/uploads/multipart/part${Q}`,
    complete: `${HOST}/uploads/multipart/complete${Q}`,
    abort: `${HOST}/uploads/multipart/abort${Q}`,
  },
  name: "big.bin",
  mediaType: "application/octet-stream",
  sizeBytes: 1,
  ...overrides,
});
const partPath = (n: number) => `/uploads/multipart/part${Q}&r2UploadId=r2%2F1&partNumber=${n}`;

let fake: FakeHttp;
const client = () => new CloudClient(ORIGIN, "tok", vi.fn());
const uploads = () => fake.calls.filter((c) => c.url.startsWith(HOST));

beforeEach(() => {
  fake = createFakeNative().http;
});
afterEach(() => vi.useRealTimers());

function file(size: number, name = "big.bin", type = ""): File {
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 4096) bytes[i] = (i / 4096) % 251;
  return new File([bytes], name, { type });
}

// jsdom's Blob has no arrayBuffer().
function bytesOf(blob: Blob): Promise<Buffer> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(Buffer.from(reader.result as ArrayBuffer));
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(blob);
  });
}

function multipartHost(grant = multipartGrant()) {
  fake.on("POST", "/api/upload-token", { status: 200, body: grant });
  fake.on("POST", `/uploads/multipart/create${Q}`, { status: 200, body: { r2UploadId: "r2/1" } });
  for (let n = 1; n <= 3; n++) fake.on("POST", partPath(n), { status: 200, body: { etag: `e${n}` } });
  fake.on("POST", `/uploads/multipart/complete${Q}&r2UploadId=r2%2F1`, { status: 200, body: {} });
  fake.on("POST", `/uploads/multipart/abort${Q}&r2UploadId=r2%2F1`, { status: 200, body: {} });
}

describe("upload destination rule", () => {
  it.each([
    ["https://uploads.dev.localhost/uploads/content", true],
    ["https://uploads-staging.eu-1.localhost:8790/uploads/multipart/abort?x=1", true],
    ["http://uploads.dev.localhost/uploads/content", false],
    ["https://user:pw@uploads.dev.localhost/uploads/content", false],
    ["https://uploads.localhost/uploads/content", false],
    ["https://uploads.a.b.localhost/uploads/content", false],
    ["https://uploads.dev_1.localhost/uploads/content", false],
    ["https://evil.dev.localhost/uploads/content", false],
    ["https://uploadsx.dev.localhost/uploads/content", false],
    ["https://uploads.dev.localhost.evil.example/uploads/content", false],
    ["https://uploads.dev.localhost/uploads/other", false],
    ["https://uploads.dev.localhost/uploads/content/", false],
  ])("%s approved: %s", (address, approved) => {
    expect(isUploadDestination(new URL(address))).toBe(approved);
  });
});

describe("uploadAttachment", () => {
  it("sends a small file in one request without cookie or origin and reports 100", async () => {
    fake.on("POST", "/api/upload-token", {
      status: 200,
      body: { uploadId: "up_9", url: `${HOST}/uploads/content${Q}`, flow: "single", name: "a.txt", mediaType: "text/plain", sizeBytes: 3 },
    });
    fake.on("POST", `/uploads/content${Q}`, { status: 200, body: {} });
    const progress = vi.fn();
    const descriptor = await uploadAttachment(client(), file(3, "a.txt", "text/plain"), new AbortController().signal, progress);
    expect(Object.keys(descriptor)).toEqual(["uploadId", "name", "mediaType", "sizeBytes"]);
    expect(descriptor).toEqual({ uploadId: "up_9", name: "a.txt", mediaType: "text/plain", sizeBytes: 3 });
    expect(fake.calls[0].body).toEqual({ name: "a.txt", sizeBytes: 3, mediaType: "text/plain" });
    expect(Object.keys(fake.calls[0].body as object)).toEqual(["name", "sizeBytes", "mediaType"]);
    const [sent] = uploads();
    expect(sent.headers).toEqual({ "content-type": "text/plain" });
    expect(sent.maxRedirections).toBe(0);
    expect(progress).toHaveBeenLastCalledWith(100);
  });

  it.each([
    ["the single address", { url: "https://uploads.evil.example/uploads/content" }],
    ["the abort address, even in the single flow", { flow: "single", multipart: { ...multipartGrant().multipart, abort: "https://evil.example/uploads/multipart/abort?x" } }],
    ["an address on the right host with another path", { multipart: { ...multipartGrant().multipart, part: `${HOST}/upload/part${Q}` } }],
  ])("refuses %s before any upload request", async (_what, overrides) => {
    fake.on("POST", "/api/upload-token", { status: 200, body: multipartGrant(overrides) });
    await expect(uploadAttachment(client(), file(3), new AbortController().signal, vi.fn())).rejects.toThrow(
      "The upload destination is not approved.",
    );
    expect(uploads()).toHaveLength(0);
  });

  it("fails with the parser's error for a missing address", async () => {
    fake.on("POST", "/api/upload-token", { status: 200, body: multipartGrant({ url: undefined }) });
    await expect(uploadAttachment(client(), file(3), new AbortController().signal, vi.fn())).rejects.toBeInstanceOf(TypeError);
    expect(uploads()).toHaveLength(0);
  });

  it.each([
    [PART_SIZE, [1], [100]],
    [PART_SIZE + 1, [1, 2], [100, 100]],
  ])("sends %i bytes in parts %j reporting %j, then completes", async (size, numbers, reported) => {
    multipartHost();
    const source = file(size);
    const progress = vi.fn();
    await uploadAttachment(client(), source, new AbortController().signal, progress);
    const parts = uploads().filter((c) => c.path.includes("/part?"));
    expect(parts.map((c) => c.path)).toEqual(numbers.map(partPath));
    expect(parts.every((c) => c.headers["content-type"] === "application/octet-stream")).toBe(true);
    const sent = Buffer.concat(parts.map((c) => Buffer.from(c.body as Uint8Array)));
    expect(sent.equals(await bytesOf(source))).toBe(true);
    expect(progress.mock.calls.map(([p]) => p)).toEqual(reported);
    const complete = uploads().find((c) => c.path.includes("/complete?")) as HttpCall;
    expect(complete.headers["content-type"]).toBe("application/json");
    expect(complete.body).toEqual({ parts: numbers.map((n) => ({ partNumber: n, etag: `e${n}` })) });
    expect(uploads().some((c) => c.path.includes("/abort?"))).toBe(false);
  });

  it("retries a part that fails twice and completes", async () => {
    multipartHost();
    let attempts = 0;
    fake.on("POST", partPath(1), () => (++attempts < 3 ? jsonReply(500, {}) : jsonReply(200, { etag: "e1" })));
    await uploadAttachment(client(), file(10), new AbortController().signal, vi.fn());
    expect(attempts).toBe(3);
    expect(uploads().some((c) => c.path.includes("/complete?"))).toBe(true);
  });

  it("stops after three failed attempts, sends the abort and shows the host's message", async () => {
    multipartHost();
    fake.on("POST", partPath(1), { status: 500, body: { error: "Storage is full." } });
    await expect(uploadAttachment(client(), file(10), new AbortController().signal, vi.fn())).rejects.toThrow("Storage is full.");
    expect(uploads().filter((c) => c.path === partPath(1))).toHaveLength(3);
    expect(uploads().map((c) => c.path).at(-1)).toBe(`/uploads/multipart/abort${Q}&r2UploadId=r2%2F1`);
  });

  it("never retries a part after the user aborted, and still sends the abort with its own 5 s limit", async () => {
    vi.useFakeTimers();
    multipartHost();
    fake.on("POST", partPath(1), hangingReply);
    fake.on("POST", `/uploads/multipart/abort${Q}&r2UploadId=r2%2F1`, hangingReply);
    const controller = new AbortController();
    const result = uploadAttachment(client(), file(10), controller.signal, vi.fn()).catch((e: unknown) => e);
    await vi.waitFor(() => expect(uploads().some((c) => c.path === partPath(1))).toBe(true));
    controller.abort(new Error("Removed."));
    expect(await result).toMatchObject({ message: "Removed." });
    expect(uploads().filter((c) => c.path === partPath(1))).toHaveLength(1);
    const abort = uploads().at(-1) as HttpCall;
    expect(abort.path).toBe(`/uploads/multipart/abort${Q}&r2UploadId=r2%2F1`);
    expect(abort.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(abort.signal?.aborted).toBe(true);
  });

  it.each([
    [{ status: 500, body: { error: "Quota reached." } }, "Quota reached."],
    [{ status: 500, body: undefined }, "Could not begin upload."],
    [{ status: 200, body: {} }, "Could not begin upload."],
  ])("a failed create (%j) ends with %s and sends no abort", async (reply, message) => {
    multipartHost();
    fake.on("POST", `/uploads/multipart/create${Q}`, reply);
    await expect(uploadAttachment(client(), file(10), new AbortController().signal, vi.fn())).rejects.toThrow(message);
    expect(uploads().some((c) => c.path.includes("/abort?"))).toBe(false);
  });

  it.each([
    ["a part without etag", partPath(1), { status: 200, body: {} }, "The upload part was not acknowledged."],
    ["a failed completion", `/uploads/multipart/complete${Q}&r2UploadId=r2%2F1`, { status: 500, body: { error: "x" } }, "Could not finish the upload."],
  ])("%s fails and sends the abort", async (_what, path, reply, message) => {
    multipartHost();
    fake.on("POST", path, reply);
    await expect(uploadAttachment(client(), file(10), new AbortController().signal, vi.fn())).rejects.toThrow(message);
    expect(uploads().map((c) => c.path).at(-1)).toContain("/uploads/multipart/abort");
  });

  it("a single upload answered with an error status and no message gives the fallback", async () => {
    fake.on("POST", "/api/upload-token", { status: 200, body: multipartGrant({ flow: "single" }) });
    fake.on("POST", `/uploads/content${Q}`, { status: 502, body: undefined });
    await expect(uploadAttachment(client(), file(3), new AbortController().signal, vi.fn())).rejects.toThrow(
      "Upload failed. Remove the file and try again.",
    );
  });

  it("gives each upload request 300 s", async () => {
    vi.useFakeTimers();
    fake.on("POST", "/api/upload-token", { status: 200, body: multipartGrant({ flow: "single" }) });
    fake.on("POST", `/uploads/content${Q}`, hangingReply);
    const result = uploadAttachment(client(), file(3), new AbortController().signal, vi.fn()).catch((e: unknown) => e);
    // The small body is read first, on the engine's own timers.
    for (let i = 0; i < 3 && uploads().length === 0; i++) {
      await flush();
      await vi.advanceTimersByTimeAsync(1);
    }
    expect(uploads()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(299_990);
    expect(uploads()[0].signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(20);
    expect(await result).toMatchObject({ name: "TimeoutError" });
  });
});
