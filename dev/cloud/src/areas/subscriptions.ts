// Codex and Claude subscriptions: connect starts a sign-in on the provider's side, which the
// stand-in also plays. Codex shows a device code that its device page accepts; Claude shows a page
// with a one-time code that the client sends back through "complete".
import { randomInt } from "node:crypto";
import { HttpError, asRecord, asText, escapeHtml, readBody, sendHtml, sendJson, type Request } from "../http";
import type { Router } from "../router";
import type { CloudState } from "../state";
import { requireSession } from "./auth";

export const PROVIDERS: Record<string, { label: string; plan: string }> = {
  codex: { label: "Codex", plan: "ChatGPT Plus" },
  claude: { label: "Claude Code", plan: "Claude Pro" },
};

type JsonObject = Record<string, unknown>;

function providerOf(req: Request): string {
  const provider = req.params.provider;
  if (!Object.hasOwn(PROVIDERS, provider)) throw new HttpError(404, "Unknown subscription provider.", "unknown_provider");
  return provider;
}

/** The stand-in's provider pages live on its TLS side under the name "localhost". */
function signInBase(state: CloudState): string {
  const base = new URL(state.origins.https ?? "https://localhost");
  base.hostname = "localhost";
  return base.origin;
}

function randomCode(length: number, alphabet: string): string {
  return Array.from({ length }, () => alphabet[randomInt(alphabet.length)]).join("");
}

/** Keeps the subscription's record in the connector list and as its status, one object. */
function store(state: CloudState, provider: string, record: JsonObject | null): void {
  const list = state.agents.connectors;
  const at = list.findIndex((entry) => entry.provider === provider);
  if (record === null) {
    if (at >= 0) list.splice(at, 1);
    delete state.agents.subscriptions[provider];
    state.customize.signIns.delete(provider);
    return;
  }
  if (at >= 0) list[at] = record;
  else list.push(record);
  state.agents.subscriptions[provider] = record;
}

function connected(state: CloudState, provider: string, accountId: string): JsonObject {
  const earlier = state.agents.subscriptions[provider] ?? {};
  const email = state.accounts.get(accountId)?.email ?? "";
  state.customize.signIns.delete(provider);
  return {
    id: asText(earlier.id) || state.nextId("conn"),
    provider,
    name: PROVIDERS[provider].label,
    connected: true,
    connectionState: "connected",
    accountLabel: `${email} · ${PROVIDERS[provider].plan}`,
    models: [
      { id: `${provider}-standard`, label: `${PROVIDERS[provider].label} Standard`, thinkingLevels: ["low", "medium", "high"], isDefault: true },
      { id: `${provider}-quick`, label: `${PROVIDERS[provider].label} Quick`, thinkingLevels: ["low"], isDefault: false },
    ],
  };
}

function reply(state: CloudState, provider: string) {
  const connection = state.agents.subscriptions[provider] ?? { connected: false, connectionState: "disconnected" };
  return { connection, login: connection.login ?? null };
}

/** Answers a retried idempotency key with the reply of its first request. */
function idempotent(state: CloudState, req: Request, provider: string, action: () => unknown): unknown {
  const key = req.headers["x-corvanta-idempotency-key"];
  if (typeof key !== "string" || key === "") throw new HttpError(400, "This request needs an idempotency key.", "idempotency_key_missing");
  const scoped = `${provider}:${req.url.pathname}:${key}`;
  if (state.customize.replies.has(scoped)) return state.customize.replies.get(scoped);
  const answer = action();
  state.customize.replies.set(scoped, answer);
  return answer;
}

/** The Codex device page accepts its code, as a person would enter it on the provider's site. */
export function approveDeviceCode(state: CloudState, userCode: string): boolean {
  const pending = state.customize.signIns.get("codex");
  if (!pending || pending.code !== userCode.trim().toUpperCase()) return false;
  pending.approved = true;
  return true;
}

function devicePage(message: string): string {
  return `<!doctype html><meta charset="utf-8"><title>Codex device sign-in</title>
<h1>Sign in to Codex</h1><p>${escapeHtml(message)}</p>
<form method="post"><label>Device code <input name="code" autocomplete="off"></label> <button>Continue</button></form>`;
}

export function registerSubscriptions(router: Router, state: CloudState): void {
  router.post("/api/coordinator/connectors/:provider/subscription/connect", (req, res) => {
    const session = requireSession(state, req);
    const provider = providerOf(req);
    const answer = idempotent(state, req, provider, () => {
      const earlier = state.agents.subscriptions[provider] ?? {};
      const code = provider === "codex" ? randomCode(8, "ABCDEFGHJKLMNPQRSTUVWXYZ23456789") : randomCode(24, "abcdefghijkmnopqrstuvwxyz23456789");
      state.customize.signIns.set(provider, { code, approved: false });
      const request = state.nextId("signin");
      const login =
        provider === "codex"
          ? { verificationUrl: `${signInBase(state)}/subscriptions/codex/device`, userCode: code }
          : { authUrl: `${signInBase(state)}/subscriptions/claude/authorize?request=${request}&account=${encodeURIComponent(session.accountId)}` };
      store(state, provider, {
        id: asText(earlier.id) || state.nextId("conn"),
        provider,
        name: PROVIDERS[provider].label,
        connected: false,
        connectionState: "pending",
        login,
      });
      return reply(state, provider);
    });
    sendJson(res, 200, answer);
  });

  router.post("/api/coordinator/connectors/:provider/subscription/status", (req, res) => {
    const session = requireSession(state, req);
    const provider = req.params.provider;
    if (state.customize.signIns.get(provider)?.approved) store(state, provider, connected(state, provider, session.accountId));
    sendJson(res, 200, reply(state, provider));
  });

  router.post("/api/coordinator/connectors/:provider/subscription/complete", async (req, res) => {
    const session = requireSession(state, req);
    const provider = providerOf(req);
    const code = asText(asRecord(await req.json()).code);
    const answer = idempotent(state, req, provider, () => {
      const pending = state.customize.signIns.get(provider);
      if (!pending) throw new HttpError(409, "No sign-in is waiting for a code.", "no_pending_sign_in");
      if (provider !== "claude") throw new HttpError(400, "Codex signs in with its device code.", "device_code_flow");
      if (code !== pending.code) throw new HttpError(400, "That authorization code is not valid.", "invalid_code");
      store(state, provider, connected(state, provider, session.accountId));
      return reply(state, provider);
    });
    sendJson(res, 200, answer);
  });

  router.add("DELETE", "/api/coordinator/connectors/:provider/subscription", (req, res) => {
    requireSession(state, req);
    const provider = providerOf(req);
    const id = asText(state.agents.subscriptions[provider]?.id);
    store(state, provider, null);
    sendJson(res, 200, { connection: { ...(id ? { id } : {}), provider, connected: false, connectionState: "disconnected" }, login: null });
  });

  // The provider's own pages, for a person trying the client against the stand-in.
  router.get("/subscriptions/codex/device", (_req, res) => sendHtml(res, 200, devicePage("Enter the code shown in Corvanta.")));
  router.post("/subscriptions/codex/device", async (req, res) => {
    const code = new URLSearchParams(await readBody(req.raw)).get("code") ?? "";
    const ok = approveDeviceCode(state, code);
    sendHtml(res, ok ? 200 : 400, devicePage(ok ? "You are signed in. Return to Corvanta." : "That code is not valid."));
  });
  router.get("/subscriptions/claude/authorize", (req, res) => {
    const pending = state.customize.signIns.get("claude");
    if (!pending) throw new HttpError(404, "This sign-in has ended.", "no_pending_sign_in");
    if (req.url.searchParams.get("format") === "json") return sendJson(res, 200, { code: pending.code });
    sendHtml(
      res,
      200,
      `<!doctype html><meta charset="utf-8"><title>Claude sign-in</title><h1>Authorization code</h1>
<p>Paste this code into Corvanta:</p><p><code>${escapeHtml(pending.code)}</code></p>`,
    );
  });
}
