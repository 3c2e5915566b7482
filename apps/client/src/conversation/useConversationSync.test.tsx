import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../cloud/ApiError";
import type { CloudClient } from "../cloud/CloudClient";
import { backoffMs, useConversationSync } from "./useConversationSync";

type Reply = unknown | Error;

function fakeClient(replies: Reply[]) {
  const queries: string[] = [];
  const timeline = vi.fn(async (_id: string, query = "") => {
    queries.push(query);
    const next = replies.length > 1 ? replies.shift() : replies[0];
    if (next instanceof Error) throw next;
    return next;
  });
  return { client: { timeline } as unknown as CloudClient, queries, replies };
}

const reply = (fields: Record<string, unknown> = {}) => ({
  session: { id: "s1", title: "Plan" },
  jobs: [{ id: "j1", status: "running", createdAt: "a", updatedAt: "a" }],
  events: [],
  latestCursor: 1,
  ...fields,
});
const finished = (fields: Record<string, unknown> = {}) =>
  reply({ jobs: [{ id: "j1", status: "succeeded", createdAt: "a", updatedAt: "b" }], ...fields });

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("useConversationSync", () => {
  it("loads once, then asks only after the newest cursor while the task runs", async () => {
    const { client, queries } = fakeClient([reply(), reply({ events: [{ id: "e2", jobId: "j1", sequence: 2 }], latestCursor: 2 }), finished({ latestCursor: 2 })]);
    const { result } = renderHook(() => useConversationSync(client, "s1"));
    await advance(0);
    expect(result.current.timeline?.session.title).toBe("Plan");
    await advance(1_800);
    await advance(1_800);
    expect(queries).toEqual(["", "after=1", "after=2"]);
    expect(result.current.timeline?.events.map((e) => e.id)).toEqual(["e2"]);
    await advance(10_000);
    expect(queries).toHaveLength(3);
  });

  it("publishes nothing for a reply that changes nothing", async () => {
    const { client, queries } = fakeClient([finished(), finished()]);
    const { result } = renderHook(() => useConversationSync(client, "s1"));
    await advance(0);
    const first = result.current.timeline;
    act(() => result.current.retry());
    await advance(0);
    expect(queries).toEqual(["", "after=1"]);
    expect(result.current.timeline).toBe(first);
  });

  it("fetches at most two pages a round and comes back for more", async () => {
    const { client, queries } = fakeClient([
      finished({ hasMore: true, latestCursor: 5 }),
      finished({ hasMore: true, latestCursor: 9 }),
      finished({ latestCursor: 9 }),
    ]);
    renderHook(() => useConversationSync(client, "s1"));
    await advance(0);
    expect(queries).toEqual(["", "after=5"]);
    await advance(1_799);
    expect(queries).toHaveLength(2);
    await advance(1);
    expect(queries).toEqual(["", "after=5", "after=9"]);
  });

  it("fails a page that does not advance", async () => {
    const { client } = fakeClient([finished({ latestCursor: 4 }), finished({ hasMore: true, latestCursor: 4 })]);
    const { result } = renderHook(() => useConversationSync(client, "s1"));
    await advance(0);
    act(() => result.current.retry());
    await advance(0);
    expect(result.current.error).toBe("Conversation updates did not advance. Please retry.");
    expect(result.current.timeline?.latestCursor).toBe(4);
  });

  it("backs off 3.6 s, then 7.2 s, and stops after the third failure", async () => {
    const { client, queries } = fakeClient([reply(), "down"].map((r) => (r === "down" ? new Error("offline") : r)));
    const { result } = renderHook(() => useConversationSync(client, "s1"));
    await advance(1_800);
    expect(queries).toHaveLength(2);
    expect(result.current.error).toBe("offline");
    await advance(3_599);
    expect(queries).toHaveLength(2);
    await advance(1);
    expect(queries).toHaveLength(3);
    await advance(7_200);
    expect(queries).toHaveLength(4);
    await advance(60_000);
    expect(queries).toHaveLength(4);
    expect([backoffMs(1), backoffMs(2), backoffMs(5)]).toEqual([3_600, 7_200, 30_000]);
  });

  it.each([401, 403, 404])("stops at once on %i", async (status) => {
    const { client, queries } = fakeClient([new ApiError("Not here.", status)]);
    const { result } = renderHook(() => useConversationSync(client, "s1"));
    await advance(60_000);
    expect(queries).toHaveLength(1);
    expect(result.current.error).toBe("Not here.");
  });

  it("restarts on focus after it stopped, with a fresh count", async () => {
    const { client, queries, replies } = fakeClient([new ApiError("Gone.", 404)]);
    const { result } = renderHook(() => useConversationSync(client, "s1"));
    await advance(0);
    replies.splice(0, 1, finished());
    act(() => void window.dispatchEvent(new Event("focus")));
    await advance(0);
    expect(queries).toHaveLength(2);
    expect(result.current.error).toBe("");
  });

  it("shows a fallback for failures without a message and reads no reply of another session", async () => {
    const { client } = fakeClient([reply({ session: { id: "other" } })]);
    const { result } = renderHook(() => useConversationSync(client, "s1"));
    await advance(0);
    expect(result.current.error).toBe("Invalid conversation response.");
    const plain = fakeClient([]);
    plain.client.timeline = vi.fn(() => Promise.reject("socket closed")) as never;
    const second = renderHook(() => useConversationSync(plain.client, "s1"));
    await advance(0);
    expect(second.result.current.error).toBe("Connection interrupted. Please retry.");
  });

  it("merges an older page and a poll that arrive in either order", async () => {
    let resolveOlder: (value: unknown) => void = () => undefined;
    const { client, queries, replies } = fakeClient([
      reply({ events: [{ id: "e5", jobId: "j1", sequence: 5 }], latestCursor: 5, earliestCursor: 5, hasEarlier: true }),
    ]);
    const { result } = renderHook(() => useConversationSync(client, "s1"));
    await advance(0);
    (client.timeline as ReturnType<typeof vi.fn>).mockImplementationOnce((_id: string, query: string) => {
      queries.push(query);
      return new Promise((resolve) => (resolveOlder = resolve));
    });
    let loading: Promise<void> = Promise.resolve();
    act(() => {
      loading = result.current.older("events");
    });
    expect(result.current.loadingOlder).toBe(true);
    replies.splice(0, 1, reply({ events: [{ id: "e6", jobId: "j1", sequence: 6 }], latestCursor: 6 }));
    await advance(1_800);
    await act(async () => {
      resolveOlder(reply({ events: [{ id: "e1", jobId: "j1", sequence: 1 }], earliestCursor: 1, hasEarlier: false }));
      await loading;
    });
    expect(queries.slice(0, 3)).toEqual(["", "before=5", "after=5"]);
    expect(result.current.timeline?.events.map((e) => e.id)).toEqual(["e1", "e5", "e6"]);
    expect(result.current.timeline).toMatchObject({ hasEarlier: false, earliestCursor: 1, latestCursor: 6 });
    expect(result.current.loadingOlder).toBe(false);
  });

  it("stops its requests when unmounted", async () => {
    const { client, queries } = fakeClient([reply()]);
    const { unmount } = renderHook(() => useConversationSync(client, "s1"));
    await advance(0);
    unmount();
    await advance(20_000);
    expect(queries).toHaveLength(1);
  });
});
