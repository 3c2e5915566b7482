// Native sign-in (start, the login site's hand-off page, authorize, exchange), the account and
// sign-out.
import type { ServerResponse } from "node:http";
import { HttpError, asRecord, asText, cookie, redirect, sendHtml, sendJson, type Request } from "../http";
import type { Router } from "../router";
import { handoffHtml, handoffStep } from "./handoffPage";
import {
  SIGN_IN_CODE_LIFETIME_MS,
  SIGN_IN_REQUEST_LIFETIME_MS,
  challengeOf,
  randomToken,
  type CloudState,
  type WebSession,
} from "../state";

export const SESSION_COOKIE = "crvnt_session";
const CALLBACK = "corvanta://auth/callback";
const PKCE_TEXT = /^[A-Za-z0-9_-]{43}$/;

/** The session of the request's cookie; 401 without one. */
export function requireSession(state: CloudState, req: Request): WebSession {
  const session = state.session(cookie(req.headers, SESSION_COOKIE));
  if (!session) throw new HttpError(401, "Sign in to continue.", "unauthenticated");
  return session;
}

function wantsJson(req: Request): boolean {
  return req.url.searchParams.get("format") === "json" || (req.headers.accept ?? "").includes("application/json");
}

function callbackLink(params: Record<string, string>): string {
  return `${CALLBACK}?${new URLSearchParams(params).toString()}`;
}

export function registerAuth(router: Router, state: CloudState): void {
  router.post("/api/auth/native", async (req, res) => {
    const action = req.url.searchParams.get("action");
    if (action === "start") return start(state, req, res);
    if (action === "exchange") return exchange(state, req, res);
    throw new HttpError(400, "Unknown sign-in action.");
  });

  // The login site: a page that sends the browser on to "next", which ends at the client.
  router.get("/auth/handoff", (req, res) => {
    const next = req.url.searchParams.get("next") ?? "";
    const requestId = authorizeRequestOf(state, next);
    if (requestId === null) throw new HttpError(400, "This sign-in link is not valid.");
    const step = handoffStep(state, requestId);
    if (wantsJson(req)) return sendJson(res, 200, { next, step });
    sendHtml(res, 200, handoffHtml(step, next));
  });

  router.get("/auth/native/authorize", (req, res) => {
    const request = state.signIns.get(req.url.searchParams.get("request") ?? "");
    if (!request) throw new HttpError(404, "This sign-in request is unknown.");
    const failure = req.url.searchParams.get("error");
    let link: string;
    if (failure && /^[a-z_]{1,40}$/.test(failure)) {
      state.signIns.delete(request.id);
      state.signInOutcomes.set(request.id, "ended");
      link = callbackLink({ error: failure });
    } else if (state.now() - request.created > SIGN_IN_REQUEST_LIFETIME_MS) {
      state.signIns.delete(request.id);
      state.signInOutcomes.set(request.id, "ended");
      link = callbackLink({ error: "expired" });
    } else {
      request.code = { value: randomToken(), issued: state.now(), used: false };
      link = callbackLink({ code: request.code.value, state: request.state });
    }
    if (wantsJson(req)) return sendJson(res, 200, { callback: link });
    redirect(res, link);
  });

  router.get("/api/me", (req, res) => {
    const session = state.session(cookie(req.headers, SESSION_COOKIE));
    if (!session) return sendJson(res, 401, { authenticated: false, error: "Sign in to continue." });
    sendJson(res, 200, { authenticated: true, account: state.accounts.get(session.accountId) });
  });

  router.post("/api/auth/signout", (req, res) => {
    const token = cookie(req.headers, SESSION_COOKIE);
    if (token) state.sessions.delete(token);
    sendJson(res, 200, { signedOut: true });
  });
}

/** The sign-in request of one of our authorize addresses, open or ended; null for any other address. */
function authorizeRequestOf(state: CloudState, text: string): string | null {
  try {
    const url = new URL(text);
    const ours = [state.origins.http, state.origins.https].includes(url.origin);
    const id = url.searchParams.get("request") ?? "";
    const known = state.signIns.has(id) || state.signInOutcomes.has(id);
    return ours && url.pathname === "/auth/native/authorize" && known ? id : null;
  } catch {
    return null;
  }
}

async function start(state: CloudState, req: Request, res: ServerResponse): Promise<void> {
  const body = asRecord(await req.json());
  const challenge = asText(body.challenge);
  const clientState = asText(body.state);
  if (!PKCE_TEXT.test(challenge) || !PKCE_TEXT.test(clientState)) {
    throw new HttpError(400, "The sign-in challenge is not valid.");
  }
  if (body.callback !== CALLBACK) throw new HttpError(400, "The sign-in callback is not allowed.");
  const request = { id: state.nextId("signin"), challenge, state: clientState, callback: CALLBACK, created: state.now() };
  state.signIns.set(request.id, request);
  const next = `${state.origins.http}/auth/native/authorize?request=${encodeURIComponent(request.id)}`;
  sendJson(res, 200, { url: `${state.origins.http}/auth/handoff?next=${encodeURIComponent(next)}` });
}

async function exchange(state: CloudState, req: Request, res: ServerResponse): Promise<void> {
  const body = asRecord(await req.json());
  const code = asText(body.code);
  const request = [...state.signIns.values()].find((r) => r.code?.value === code && code !== "");
  const invalid = new HttpError(400, "This sign-in code is not valid. Please sign in again.");
  if (!request?.code || request.code.used) throw invalid;
  // A refused exchange spends the code and ends the sign-in: the client that sent it has given
  // the attempt up, and a code tried with the wrong verifier may have been taken by someone else.
  state.signIns.delete(request.id);
  const late = state.now() - request.code.issued > SIGN_IN_CODE_LIFETIME_MS;
  if (late || asText(body.state) !== request.state || challengeOf(asText(body.verifier)) !== request.challenge) {
    state.signInOutcomes.set(request.id, "ended");
    throw invalid;
  }
  request.code.used = true;
  const session = state.openSession(state.defaultAccount.id);
  state.signInOutcomes.set(request.id, { session });
  sendJson(res, 200, { token: session.token, account: state.accounts.get(session.accountId), expires: session.expires });
}
