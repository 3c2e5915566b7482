import { afterEach, describe, expect, it, vi } from "vitest";
import { installBridge, invoke, listen, type NativeBridge } from "./core";

function fakeBridge(answer: (cmd: string, args: Record<string, unknown>) => Promise<unknown>) {
  const callbacks = new Map<number, (payload: unknown) => void>();
  let next = 1;
  const bridge: NativeBridge & { fire(id: number, payload: unknown): void } = {
    invoke: vi.fn(answer),
    register: (callback) => {
      callbacks.set(next, callback);
      return next++;
    },
    unregister: (id) => void callbacks.delete(id),
    fire: (id, payload) => callbacks.get(id)?.(payload),
  };
  return bridge;
}

afterEach(() => installBridge(undefined));

describe("invoke", () => {
  it("rejects with exactly the text native code answered", async () => {
    installBridge(fakeBridge(() => Promise.reject("Open Google Chrome and try again.")));
    await expect(invoke("browser_native_profiles", { launch: true })).rejects.toBe("Open Google Chrome and try again.");
  });

  it("rejects when no bridge was injected", async () => {
    await expect(invoke("anything")).rejects.toBe("The native bridge is not available.");
  });
});

describe("listen", () => {
  it("delivers events until the returned function ends the subscription", async () => {
    const bridge = fakeBridge(async (cmd) => (cmd === "plugin:event|listen" ? 7 : null));
    installBridge(bridge);
    const seen: unknown[] = [];
    const stop = await listen<number>("computer.status.changed", (event) => seen.push(event.payload));
    const handler = (bridge.invoke as ReturnType<typeof vi.fn>).mock.calls[0][1].handler as number;
    bridge.fire(handler, { event: "computer.status.changed", id: 7, payload: 1 });
    stop();
    bridge.fire(handler, { event: "computer.status.changed", id: 7, payload: 2 });
    expect(seen).toEqual([1]);
    expect(bridge.invoke).toHaveBeenLastCalledWith("plugin:event|unlisten", { event: "computer.status.changed", eventId: 7 });
  });
});
