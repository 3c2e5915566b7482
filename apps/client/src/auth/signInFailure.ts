// What a failed sign-in shows. A failure that carries its own message shows that message. One
// without (the native services reject with bare texts) shows "Sign-in failed." and then why, in
// words that say what to do, with the service's own text kept for whoever has to look further.

/** The sign-in step that failed: saving a record, a request to the cloud, or opening the browser. */
export type SignInStep = "storage" | "request" | "browser";

function sentence(text: string): string {
  return /[.!?]$/.test(text) ? text : `${text}.`;
}

export function signInFailureMessage(error: unknown, step: SignInStep, origin: string): string {
  if (typeof error === "object" && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  const detail = typeof error === "string" ? error.trim() : "";
  const because = detail === "" ? "" : ` (${detail.replace(/\.$/, "")})`;
  if (step === "request") {
    return `Sign-in failed. Corvanta could not reach ${origin}${because}. Check your network connection and try again.`;
  }
  if (step === "browser") {
    return `Sign-in failed. The system browser could not be opened${because}. Check that a default web browser is set, then try again.`;
  }
  return detail === "" ? "Sign-in failed." : `Sign-in failed. ${sentence(detail)}`;
}
