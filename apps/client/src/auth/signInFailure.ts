// What a failed sign-in shows. A failure that carries its own message shows that message. One
// without (the native services reject with bare texts) shows "Sign-in failed." and then why, in
// words that say what to do, with the service's own text kept for whoever has to look further.

/** The sign-in step that failed: saving a record, a request to the cloud, or opening the browser. */
export type SignInStep = "storage" | "request" | "browser";

// The session lives in the desktop's secret service, which the package only recommends: a
// desktop without one, or with its keyring locked, fails here on its first sign-in.
const KEYRING_ADVICE = "Check that a keyring such as GNOME Keyring is installed and unlocked";

function ownMessage(error: unknown): string {
  if (typeof error !== "object" || error === null) return "";
  const message = (error as { message?: unknown }).message;
  return typeof message === "string" ? message : "";
}

function because(error: unknown): string {
  const detail = typeof error === "string" ? error.trim() : "";
  return detail === "" ? "" : ` (${detail.replace(/\.$/, "")})`;
}

function keyringFailure(error: unknown): string {
  return `Corvanta could not use the desktop's keyring${because(error)}. ${KEYRING_ADVICE}`;
}

export function signInFailureMessage(error: unknown, step: SignInStep, origin: string): string {
  const own = ownMessage(error);
  if (own !== "") return own;
  switch (step) {
    case "request":
      return `Sign-in failed. Corvanta could not reach ${origin}${because(error)}. Check your network connection and try again.`;
    case "browser":
      return `Sign-in failed. The system browser could not be opened${because(error)}. Check that a default web browser is set, then try again.`;
    case "storage":
      return `Sign-in failed. ${keyringFailure(error)}, then try again.`;
  }
}

/** What a failed restore at start shows; one that failed reading or erasing a stored record says why. */
export function restoreFailureMessage(error: unknown, atKeyring: boolean): string {
  const own = ownMessage(error);
  if (own !== "") return own;
  const fallback = "Could not restore sign-in. Please try again.";
  return atKeyring ? `${fallback} ${keyringFailure(error)}.` : fallback;
}
