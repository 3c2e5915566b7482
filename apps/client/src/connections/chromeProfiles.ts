import { asRecord } from "../cloud/readers";

export interface ChromeProfile {
  id: string;
  label: string;
}

export const SEARCH_ROUNDS = 70;
export const SEARCH_PAUSE_MS = 500;
export const CONFIRM_PAUSE_MS = 1_000;
export const SEARCH_FAILED = "Open Chrome and enable the updated Corvanta My Browser extension, then try again.";

function abortError(): Error {
  return new DOMException("The Chrome search was cancelled.", "AbortError");
}

function pause(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal.aborted) return reject(abortError());
    const timer = setTimeout(() => {
      signal.removeEventListener("abort", stop);
      resolve();
    }, ms);
    const stop = () => {
      clearTimeout(timer);
      reject(abortError());
    };
    signal.addEventListener("abort", stop, { once: true });
  });
}

function readProfiles(value: unknown): ChromeProfile[] {
  if (!Array.isArray(value)) return [];
  const profiles: ChromeProfile[] = [];
  for (const item of value) {
    const entry = asRecord(item);
    if (typeof entry.id !== "string" || entry.id === "") continue;
    profiles.push({ id: entry.id, label: typeof entry.label === "string" && entry.label !== "" ? entry.label : entry.id });
  }
  return profiles;
}

/**
 * The connected Chrome profiles. Chrome is started at most once (the first round); a list counts
 * only when it is still there a second later.
 */
export async function findChromeProfiles(signal: AbortSignal): Promise<ChromeProfile[]> {
  const { invoke } = await import("../platform/core");
  for (let round = 0; round < SEARCH_ROUNDS; round++) {
    if (signal.aborted) throw abortError();
    const first = readProfiles(await invoke("browser_native_profiles", { launch: round === 0 }));
    if (first.length > 0) {
      await pause(CONFIRM_PAUSE_MS, signal);
      const confirmed = readProfiles(await invoke("browser_native_profiles", { launch: false }));
      if (confirmed.length > 0) return confirmed;
    }
    if (round + 1 < SEARCH_ROUNDS) await pause(SEARCH_PAUSE_MS, signal);
  }
  throw new Error(SEARCH_FAILED);
}
