import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { finalMessage } from "../src/agent";
import { LARGE_FILE_BYTES, patternByte, patternFile } from "../src/workspaceFiles";
import { startCloud } from "./cloud";

let cloud: Awaited<ReturnType<typeof startCloud>>;
let token: string;
let clock = Date.parse("2026-03-01T10:00:00Z");

interface SyncReply {
  session: { id: string; title: string };
  jobs: Array<{ id: string; status: string; resultMarkdown?: string }>;
  events: Array<{ id: string; jobId: string; sequence: number; type: string; payload: Record<string, unknown> }>;
  planEvents: Array<{ payload: { plan: { items: Array<{ status: string }> } } }>;
  hasMore?: boolean;
  latestCursor?: number;
  earliestCursor?: number;
  hasEarlier?: boolean;
}

beforeEach(async () => {
  clock = Date.parse("2026-03-01T10:00:00Z");
  cloud = await startCloud({ now: () => clock });
  token = cloud.state.openSession(cloud.state.defaultAccount.id).token;
});
afterEach(() => cloud.close());

async function newTask(): Promise<{ id: string; sessionId: string }> {
  const body = { prompt: "Build a growth plan", title: "Build a growth plan", harnessId: "ternix", submissionId: `s${Math.random()}` };
  const reply = (await (await cloud.call("/api/coordinator/jobs", { body, token })).json()) as { job: { id: string; sessionId: string } };
  return reply.job;
}

async function sync(sessionId: string, query = ""): Promise<SyncReply> {
  const response = await cloud.call(`/api/coordinator/sessions/${sessionId}/sync${query ? `?${query}` : ""}`, { token });
  expect(response.status).toBe(200);
  return (await response.json()) as SyncReply;
}

describe("simulated agent", () => {
  it("plays plan, messages, tools and files, then completes", async () => {
    const job = await newTask();
    clock += 10_000;
    const first = await sync(job.sessionId);
    expect(first.jobs[0]).toMatchObject({ id: job.id, status: "succeeded", resultMarkdown: finalMessage({ title: "Build a growth plan" } as never) });
    const types = new Set(first.events.map((event) => event.type));
    expect([...types].sort()).toEqual(["artifact.created", "message.assistant", "plan.updated", "tool.finished", "tool.started", "workspace.file.changed"]);
    expect(first.events.map((event) => event.sequence)).toEqual(first.events.map((_, index) => index + 1));
    expect(first.planEvents).toHaveLength(1);
    expect(first.planEvents[0].payload.plan.items.every((item) => item.status === "completed")).toBe(true);
    expect(first.latestCursor).toBe(first.events.length);
    const after = await sync(job.sessionId, `after=${first.latestCursor}`);
    expect(after).toMatchObject({ events: [], hasMore: false, latestCursor: first.latestCursor });
  });

  it("delivers events as time passes, pages with cursors, and pages back", async () => {
    const job = await newTask();
    clock += 1_000;
    const early = await sync(job.sessionId);
    expect(early.jobs[0].status).toBe("running");
    clock += 10_000;
    const later = await sync(job.sessionId, `after=${early.latestCursor}`);
    expect(later.events[0].sequence).toBe(early.events.length + 1);
    const back = await sync(job.sessionId, `before=${later.events[0].id.replace("evt_", "")}`);
    expect(back.events.map((event) => event.id)).toEqual(early.events.map((event) => event.id));
    expect(back).toMatchObject({ hasEarlier: false, earliestCursor: 1 });
  });

  it("stops a running task", async () => {
    const job = await newTask();
    clock += 1_500;
    expect((await cloud.call(`/api/coordinator/jobs/${job.id}/stop`, { body: {}, token })).status).toBe(200);
    expect((await sync(job.sessionId)).jobs[0].status).toBe("stopping");
    clock += 10_000;
    const stopped = await sync(job.sessionId);
    expect(stopped.jobs[0].status).toBe("stopped");
    expect(stopped.events.some((event) => event.type === "artifact.created")).toBe(false);
  });

  it.each([
    ["an unknown conversation", "/api/coordinator/sessions/nope/sync", 404],
    ["a broken cursor", "SESSION/sync?after=x", 400],
    ["a path outside the workspace", "SESSION/files?path=../etc", 400],
    ["a missing file", "SESSION/files/content?path=none.txt", 404],
    ["an unknown task", "/api/coordinator/jobs/nope/stop", 404],
  ])("refuses %s", async (_name, path, status) => {
    const job = await newTask();
    const full = path.replace("SESSION", `/api/coordinator/sessions/${job.sessionId}`);
    const response = await cloud.call(full, full.endsWith("/stop") ? { body: {}, token } : { token });
    expect(response.status).toBe(status);
  });

  it("lists the workspace and serves its files, the large one streamed in its pattern", async () => {
    const job = await newTask();
    clock += 10_000;
    const base = `/api/coordinator/sessions/${job.sessionId}/files`;
    const root = (await (await cloud.call(`${base}?path=.`, { token })).json()) as { entries: Array<{ path: string; kind: string }> };
    expect(root.entries.map((entry) => [entry.path, entry.kind])).toEqual([
      ["charts", "directory"],
      ["data", "directory"],
      ["notes", "directory"],
    ]);
    const notes = await cloud.call(`${base}/content?path=notes%2Fresearch.md`, { token });
    expect(notes.headers.get("content-type")).toMatch(/^text\/markdown/);
    expect(await notes.text()).toContain("# Research notes");
    const image = await cloud.call(`${base}/content?path=charts%2Fgrowth.png`, { token });
    expect([...new Uint8Array(await image.arrayBuffer()).subarray(0, 4)]).toEqual([0x89, 0x50, 0x4e, 0x47]);
    const large = await cloud.call(`${base}/content?path=data%2Fexport.bin&download=1`, { token });
    expect(large.headers.get("content-disposition")).toBe('attachment; filename="export.bin"');
    expect(Number(large.headers.get("content-length"))).toBe(LARGE_FILE_BYTES);
    const reader = large.body!.getReader();
    let offset = 0;
    while (offset < 300_000) {
      const { value } = await reader.read();
      for (let i = 0; i < value!.length; i += 997) expect(value![i]).toBe(patternByte(offset + i));
      offset += value!.length;
    }
    await reader.cancel();
  });

  it("produces the large file's pattern across the point where its blocks repeat", async () => {
    const size = 256 * 4096 + 70_000;
    let offset = 0;
    for await (const chunk of patternFile("x.bin", size).read()) {
      for (let i = 0; i < chunk.length; i++) if (chunk[i] !== patternByte(offset + i)) throw new Error(`byte ${offset + i}`);
      offset += chunk.length;
    }
    expect(offset).toBe(size);
  });
});
