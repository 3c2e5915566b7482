import { readJson } from "../cloud/CloudClient";
import { isWebUrl } from "../cloud/origin";
import { asRecord, asText, type JsonRecord } from "../cloud/readers";
import { linkSignals } from "../cloud/signals";
import { webFetch } from "../cloud/webFetch";
import type { Account, Session } from "./types";

export const CALLBACK_URL = "corvanta://auth/callback";
const SIGN_IN_TIMEOUT_MS = 20_000;

const HANDOFF_MESSAGE =
  "The server did not provide a browser sign-in link. Check that the native authentication route is deployed and configured.";

/** POSTs a native sign-in step without a session and returns its reply object. */
export async function nativeSignIn(origin: string, action: "start" | "exchange", body: JsonRecord): Promise<JsonRecord> {
  const linked = linkSignals([], SIGN_IN_TIMEOUT_MS);
  try {
    const response = await webFetch(origin, `/api/auth/native?action=${action}`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify(body),
      signal: linked.signal,
    });
    let reply: unknown;
    try {
      reply = await readJson(response);
    } catch {
      reply = null;
    }
    if (typeof reply !== "object" || reply === null || Array.isArray(reply)) {
      throw new Error(
        "The server did not return a valid sign-in response. Check that the native authentication route is deployed at the configured web address.",
      );
    }
    const record = reply as JsonRecord;
    if (!response.ok) throw new Error(asText(record.error) || "Sign-in is unavailable. Please retry.");
    return record;
  } finally {
    linked.release();
  }
}

function parseUrl(text: unknown): URL | null {
  if (typeof text !== "string") return null;
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

/** The login site's hand-off page for the start reply's "next" address. */
export function handoffAddress(reply: JsonRecord, loginSite: string): string {
  const started = parseUrl(reply.url);
  const startedOk =
    started !== null &&
    started.username === "" &&
    started.password === "" &&
    (started.protocol === "https:" || started.protocol === "http:");
  const next = startedOk ? parseUrl(started.searchParams.get("next") || undefined) : null;
  const site = parseUrl(loginSite);
  if (!next || !isWebUrl(next) || !site || !isWebUrl(site)) throw new Error(HANDOFF_MESSAGE);
  const address = new URL("/auth/handoff", site.origin);
  address.search = new URLSearchParams({ next: next.href }).toString();
  return address.href;
}

// A token goes into a cookie header: visible ASCII only, and never a cookie separator.
const TOKEN_PATTERN = /^[\x21-\x2b\x2d-\x3a\x3c-\x7e]+$/;

export function isSessionToken(value: unknown): value is string {
  return typeof value === "string" && TOKEN_PATTERN.test(value);
}

/** The session an exchange reply grants, or null when the reply is not a valid grant. */
export function readExchange(reply: JsonRecord, now: number): Session | null {
  const account = asRecord(reply.account);
  const expires = reply.expires;
  if (!isSessionToken(reply.token) || asText(account.id) === "") return null;
  if (typeof expires !== "number" || !Number.isFinite(expires) || expires <= now) return null;
  return { ...reply, token: reply.token, account: account as Account, expires };
}
