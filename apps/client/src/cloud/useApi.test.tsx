import { renderHook } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeNative, type FakeHttp } from "../test/fakeNative";
import { CloudClient } from "./CloudClient";
import { useApi } from "./useApi";


const ORIGIN = "http://127.0.0.1:8787";
let fake: FakeHttp;


beforeEach(() => {
  fake = createFakeNative().http;
});

describe("useApi", () => {
  it("fails without a signed-in client", async () => {
    const { result } = renderHook(() => useApi(null));
    await expect(result.current("/skills")).rejects.toThrow("Sign in to manage your workspace.");
  });

  it.each([
    ["GET", undefined, undefined, false],
    ["POST", { name: "x" }, undefined, true],
    ["DELETE", undefined, "DELETE", false],
    ["PATCH", { status: "ready" }, "PATCH", true],
  ])("sends %s for body %j and method %s", async (method, body, asked, typed) => {
    fake.on(method, "/api/coordinator/skills/s1", { status: 200, body: { skill: { id: "s1" } } });
    const { result } = renderHook(() => useApi(new CloudClient(ORIGIN, "t", vi.fn())));
    await expect(result.current("/skills/s1", body, { method: asked })).resolves.toEqual({ skill: { id: "s1" } });
    const [call] = fake.calls;
    expect(call.body).toEqual(body);
    expect(call.headers["content-type"]).toBe(typed ? "application/json" : undefined);
    expect(call.headers["x-corvanta-idempotency-key"]).toBeUndefined();
  });

  it("sends a fresh idempotency key on every idempotent call, and reads an empty reply as null", async () => {
    fake.on("POST", "/api/coordinator/connectors/codex/subscription/connect", new Response(null, { status: 204 }));
    const { result } = renderHook(() => useApi(new CloudClient(ORIGIN, "t", vi.fn())));
    await expect(result.current("/connectors/codex/subscription/connect", {}, { idempotent: true })).resolves.toBeNull();
    await result.current("/connectors/codex/subscription/connect", {}, { idempotent: true });
    const [first, second] = fake.calls.map((call) => call.headers["x-corvanta-idempotency-key"]);
    expect(first).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(second).not.toBe(first);
  });
});
