// The sign-in records in secure storage. Every write goes through one chain, so writes land in
// the order they were asked for and a read can wait for all of them.

export const ATTEMPT_KEY_PREFIX = "corvanta.login-attempt:";
export const SESSION_KEY_PREFIX = "corvanta.web-session:";

let tail: Promise<void> = Promise.resolve();

/** Writes value as JSON under key, after every earlier write; a guard that lapses erases it again. */
export function secureWrite(key: string, value: unknown, guard: () => boolean = () => true): Promise<void> {
  const link = tail
    .catch(() => undefined)
    .then(async () => {
      const store = await import("../platform/store");
      if (!guard()) return;
      await store.setItem(key, JSON.stringify(value));
      if (!guard()) await store.setItem(key, "null");
    });
  tail = link;
  return link;
}

/** Settles once every write queued so far has settled. */
export function secureWritesSettled(): Promise<void> {
  return tail.then(
    () => undefined,
    () => undefined,
  );
}

/** The parsed record under key; null when there is none. A corrupt record reads as its raw text. */
export async function readSecureRecord(key: string): Promise<unknown> {
  const store = await import("../platform/store");
  const text = await store.getItem(key);
  if (text === null || text === "") return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}
