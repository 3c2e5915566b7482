import type { BrowserConnection } from "./connections";

export function callbackFailureMessage(failure: string): string {
  if (failure === "expired") return "Sign-in took too long. Please sign in again.";
  if (failure === "failed") return "Sign-in failed in the browser. Please try again.";
  return "Sign-in did not complete in the browser. Please try again.";
}

export function isCallbackLink(text: string): boolean {
  try {
    const url = new URL(text);
    return url.protocol === "corvanta:" && url.host === "auth" && url.pathname === "/callback";
  } catch {
    return false;
  }
}

/** Resolves once the My Browser store is idle; rejects without a store or after limitMs. */
export function waitUntilIdle(browser: BrowserConnection | null, limitMs: number): Promise<void> {
  if (!browser) return Promise.reject(new Error("My Browser is not available."));
  if (!browser.getSnapshot().busy) return Promise.resolve();
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      stop();
      reject(new Error("My Browser stayed busy."));
    }, limitMs);
    const stop = browser.subscribe(() => {
      if (browser.getSnapshot().busy) return;
      clearTimeout(timer);
      stop();
      resolve();
    });
  });
}
