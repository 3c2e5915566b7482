import { asRecord } from "../cloud/readers";

/** One PKCE login attempt; it lives for at most ATTEMPT_LIFETIME_MS. */
export interface LoginAttempt {
  verifier: string;
  state: string;
  challenge: string;
  created: number;
}

export const ATTEMPT_LIFETIME_MS = 15 * 60 * 1000;

export function base64url(bytes: Uint8Array): string {
  let binary = "";
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function randomText(): string {
  return base64url(crypto.getRandomValues(new Uint8Array(32)));
}

export async function createLoginAttempt(now: number): Promise<LoginAttempt> {
  const verifier = randomText();
  const state = randomText();
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return { verifier, state, challenge: base64url(new Uint8Array(digest)), created: now };
}

/** A stored attempt record, or null when the value is not one. */
export function readAttempt(value: unknown): LoginAttempt | null {
  const record = asRecord(value);
  const { verifier, state, challenge, created } = record;
  if (typeof verifier !== "string" || typeof state !== "string" || typeof challenge !== "string") return null;
  if (typeof created !== "number") return null;
  return { verifier, state, challenge, created };
}
