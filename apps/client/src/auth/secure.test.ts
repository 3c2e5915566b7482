import { beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeNative, type FakeNative } from "../test/fakeNative";
import { flush } from "./testing";
import { readSecureRecord, secureWrite, secureWritesSettled } from "./secure";

const store = { current: null as unknown as FakeNative["store"] };

beforeEach(() => {
  store.current = createFakeNative().store;
});

describe("secureWrite", () => {
  it("writes in order, after a failed write too", async () => {
    const slow = store.current.setItem.getMockImplementation()!;
    let release: (() => void) | undefined;
    store.current.setItem.mockImplementationOnce(async (k: string, v: string) => {
      await new Promise<void>((resolve) => (release = resolve));
      throw `locked ${k}${v}`;
    });
    store.current.setItem.mockImplementation(slow);
    const first = secureWrite("k", { a: 1 });
    const second = secureWrite("k", { b: 2 });
    const settled = secureWritesSettled();
    await flush();
    expect(store.current.writes).toEqual([]);
    release!();
    await expect(first).rejects.toMatch(/^locked/);
    await second;
    await settled;
    expect(store.current.writes).toEqual([["k", '{"b":2}']]);
  });

  it("skips a write whose guard no longer holds, and erases one whose guard lapsed during it", async () => {
    await secureWrite("k", { stale: true }, () => false);
    expect(store.current.writes).toEqual([]);
    let live = true;
    const write = store.current.setItem.getMockImplementation()!;
    store.current.setItem.mockImplementationOnce(async (k: string, v: string) => {
      live = false;
      return write(k, v);
    });
    await secureWrite("k", { token: "x" }, () => live);
    expect(store.current.writes).toEqual([
      ["k", '{"token":"x"}'],
      ["k", "null"],
    ]);
  });
});

describe("readSecureRecord", () => {
  it.each([
    [undefined, null],
    ["", null],
    ["null", null],
    ['{"a":1}', { a: 1 }],
    ["{broken", "{broken"],
  ])("reads %j as %j", async (stored, expected) => {
    if (stored !== undefined) store.current.items.set("k", stored);
    await expect(readSecureRecord("k")).resolves.toEqual(expected);
  });
});
