// The page's half of the command channel. The framework injects its bridge before any page script
// runs and files it under a symbol, so nothing of it shows up as a plain global.

export type InvokeArgs = Record<string, unknown>;

export interface NativeBridge {
  invoke(cmd: string, args: InvokeArgs): Promise<unknown>;
  /** Registers a callback that native code can call; returns its id. */
  register(callback: (payload: unknown) => void): number;
  unregister(id: number): void;
}

const BRIDGE = Symbol.for("framework.ipc");

function bridge(): NativeBridge {
  const found = (globalThis as Record<symbol, unknown>)[BRIDGE] as NativeBridge | undefined;
  if (!found) throw new Error("The native bridge is not available.");
  return found;
}

/** Calls a native command. Rejects with exactly the text native code answered. */
export function invoke<T = unknown>(cmd: string, args: InvokeArgs = {}): Promise<T> {
  try {
    return bridge().invoke(cmd, args) as Promise<T>;
  } catch (error) {
    return Promise.reject(error instanceof Error ? error.message : String(error));
  }
}

export interface Event<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

/** Subscribes to a native event; resolves to the function that ends the subscription. */
export async function listen<T>(event: string, handler: (event: Event<T>) => void): Promise<UnlistenFn> {
  const channel = bridge();
  const id = channel.register((message) => handler(message as Event<T>));
  try {
    const eventId = await invoke<number>("plugin:event|listen", { event, handler: id });
    let done = false;
    return () => {
      if (done) return;
      done = true;
      channel.unregister(id);
      void invoke("plugin:event|unlisten", { event, eventId }).catch(() => undefined);
    };
  } catch (error) {
    channel.unregister(id);
    throw error;
  }
}

/** Test seam: installs a bridge (the fake one in page tests). */
export function installBridge(fake: NativeBridge | undefined): void {
  (globalThis as Record<symbol, unknown>)[BRIDGE] = fake;
}
