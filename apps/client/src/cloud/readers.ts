// Tolerant readers for cloud replies: a missing or mistyped value reads as empty.

export type JsonRecord = Record<string, unknown>;

export function asRecord(value: unknown): JsonRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as JsonRecord) : {};
}

export function asText(value: unknown): string {
  return typeof value === "string" ? value : "";
}

/** The message of an error object, else the caller's fallback. */
export function messageOf(error: unknown, fallback: string): string {
  if (typeof error === "object" && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message !== "") return message;
  }
  return fallback;
}

/** The text to show for a failure: native commands reject with their text itself, other failures carry a message. */
export function failureText(error: unknown, fallback: string): string {
  if (typeof error === "string") return error === "" ? fallback : error;
  return messageOf(error, fallback);
}

/** The failure as an error object that keeps a native rejection's text as its message. */
export function asError(error: unknown, fallback: string): unknown {
  return typeof error === "string" ? new Error(failureText(error, fallback)) : error;
}
