import { messageOf } from "../cloud/readers";

/** The text to show for a failure: native commands reject with their text itself, other failures carry a message. */
export function failureText(error: unknown, fallback: string): string {
  if (typeof error === "string") return error === "" ? fallback : error;
  return messageOf(error, fallback);
}

/** The failure as an error object that keeps a native rejection's text as its message. */
export function asError(error: unknown, fallback: string): unknown {
  return typeof error === "string" ? new Error(failureText(error, fallback)) : error;
}
