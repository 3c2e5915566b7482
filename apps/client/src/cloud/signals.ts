// Abort signals combined by hand: WebKit releases without AbortSignal.any or AbortSignal.timeout
// must still cancel requests on time.

export function abortError(message: string, name = "AbortError"): Error {
  const error = new Error(message);
  error.name = name;
  return error;
}

export interface LinkedSignal {
  signal: AbortSignal;
  /** Stops the time-out and detaches from the source signals. */
  release(): void;
}

/** A signal that fires with the first of the sources, or after timeoutMs. */
export function linkSignals(sources: ReadonlyArray<AbortSignal | undefined>, timeoutMs?: number): LinkedSignal {
  const controller = new AbortController();
  const detach: Array<() => void> = [];
  let timer: ReturnType<typeof setTimeout> | undefined;
  const release = () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
    for (const off of detach.splice(0)) off();
  };
  const fire = (reason: unknown) => {
    release();
    controller.abort(reason);
  };
  for (const source of sources) {
    if (!source) continue;
    if (source.aborted) {
      fire(source.reason);
      return { signal: controller.signal, release };
    }
    const onAbort = () => fire(source.reason);
    source.addEventListener("abort", onAbort, { once: true });
    detach.push(() => source.removeEventListener("abort", onAbort));
  }
  if (timeoutMs !== undefined) {
    timer = setTimeout(() => fire(abortError("The request timed out.", "TimeoutError")), timeoutMs);
  }
  return { signal: controller.signal, release };
}

/** Settles with the promise, or rejects with the signal's reason as soon as it fires. */
export function untilAborted<T>(promise: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return promise;
  if (signal.aborted) {
    promise.catch(() => undefined);
    return Promise.reject(signal.reason);
  }
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(signal.reason);
    signal.addEventListener("abort", onAbort, { once: true });
    promise.then(
      (value) => {
        signal.removeEventListener("abort", onAbort);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener("abort", onAbort);
        reject(error);
      },
    );
  });
}
