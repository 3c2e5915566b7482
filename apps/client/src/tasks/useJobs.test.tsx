import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CloudClient } from "../cloud/CloudClient";
import { createFakeNative, hangingReply, type FakeHttp } from "../test/fakeNative";
import { flush } from "../auth/testing";
import { useJobs } from "./useJobs";


const ORIGIN = "http://127.0.0.1:8787";
const task = (id: string, sessionId = `s_${id}`, prompt = `Prompt ${id}`) => ({ id, sessionId, prompt, status: "running" });

let fake: FakeHttp;
beforeEach(() => {
  fake = createFakeNative().http;
});
afterEach(() => vi.useRealTimers());

async function render(client: CloudClient | null) {
  const hook = renderHook(({ c }) => useJobs(c), { initialProps: { c: client } });
  await act(() => flush());
  return hook;
}

describe("useJobs", () => {
  it("loads the first page, then older pages, replacing known ids in place", async () => {
    fake.on("GET", "/api/coordinator/jobs", { status: 200, body: { jobs: [task("a"), task("b")], nextCursor: "c1" } });
    fake.on("GET", "/api/coordinator/jobs?cursor=c1", {
      status: 200,
      body: { jobs: [{ ...task("b"), status: "done" }, task("c")], nextCursor: null },
    });
    const { result } = await render(new CloudClient(ORIGIN, "t", vi.fn()));
    expect(result.current).toMatchObject({ loading: false, error: "", cursor: "c1" });
    expect(result.current.jobs.map((j) => j.id)).toEqual(["a", "b"]);

    act(() => result.current.more());
    expect(result.current.loading).toBe(true);
    await act(() => flush());
    expect(result.current.jobs.map((j) => `${j.id}:${j.status}`)).toEqual(["a:running", "b:done", "c:running"]);
    expect(result.current.cursor).toBeNull();
  });

  it.each([
    [{ status: 200, body: { jobs: {} } }, "Task history could not be read."],
    [{ status: 503, body: { error: "Coordinator is restarting." } }, "Coordinator is restarting."],
  ])("reports %j as %s", async (reply, message) => {
    fake.on("GET", "/api/coordinator/jobs", reply);
    const { result } = await render(new CloudClient(ORIGIN, "t", vi.fn()));
    expect(result.current).toMatchObject({ loading: false, error: message, jobs: [] });
  });

  it("falls back for a failure without a message", async () => {
    fake.on("GET", "/api/coordinator/jobs", () => Promise.reject("offline"));
    const { result } = await render(new CloudClient(ORIGIN, "t", vi.fn()));
    expect(result.current.error).toBe("Task history is unavailable.");
  });

  it("refuses a page that does not advance and keeps the loaded list", async () => {
    fake.on("GET", "/api/coordinator/jobs", { status: 200, body: { jobs: [task("a")], nextCursor: "c1" } });
    fake.on("GET", "/api/coordinator/jobs?cursor=c1", { status: 200, body: { jobs: [task("z")], nextCursor: "c1" } });
    const { result } = await render(new CloudClient(ORIGIN, "t", vi.fn()));
    act(() => result.current.more());
    await act(() => flush());
    expect(result.current).toMatchObject({ error: "Task history did not advance. Please retry.", loading: false });
    expect(result.current.jobs.map((j) => j.id)).toEqual(["a"]);
  });

  it("drops a load that a newer one replaced, and empties without a client", async () => {
    fake.on("GET", "/api/coordinator/jobs", hangingReply);
    const client = new CloudClient(ORIGIN, "t", vi.fn());
    const { result, rerender } = await render(client);
    expect(result.current.loading).toBe(true);
    fake.on("GET", "/api/coordinator/jobs", { status: 200, body: { jobs: [task("fresh")] } });
    act(() => result.current.reload());
    await act(() => flush());
    expect(result.current.jobs.map((j) => j.id)).toEqual(["fresh"]);
    expect(fake.calls[0].signal?.aborted).toBe(true);

    rerender({ c: null });
    await act(() => flush());
    expect(result.current).toMatchObject({ jobs: [], loading: false, error: "", cursor: null });
  });
});
