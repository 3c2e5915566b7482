// Custom connectors (an MCP or API endpoint with its authentication) and the Meta Ads status. The
// connector list itself is served with the agent options, subscriptions included.
import { HttpError, asRecord, asText, sendJson } from "../http";
import type { Router } from "../router";
import type { CloudState } from "../state";
import { requireSession } from "./auth";

const AUTH_MODES = new Set(["none", "header", "oauth"]);

function readEndpoint(value: unknown): string {
  let url: URL;
  try {
    url = new URL(asText(value));
  } catch {
    throw new HttpError(400, "Enter a valid endpoint URL.", "invalid_endpoint");
  }
  if ((url.protocol !== "https:" && url.protocol !== "http:") || url.username !== "" || url.password !== "") {
    throw new HttpError(400, "Use an HTTP or HTTPS endpoint without embedded credentials.", "invalid_endpoint");
  }
  return url.href;
}

function readCredential(authMode: string, value: unknown): Record<string, unknown> {
  const credential = asRecord(value);
  if (asText(credential.mode) !== authMode) throw new HttpError(400, "The credential does not match its mode.", "invalid_credential");
  if (authMode === "header" && (asText(credential.name) === "" || asText(credential.value) === "")) {
    throw new HttpError(400, "Enter a header value.", "invalid_credential");
  }
  if (authMode === "oauth" && (asText(credential.clientId) === "" || asText(credential.clientSecret) === "")) {
    throw new HttpError(400, "Enter an OAuth client ID and secret.", "invalid_credential");
  }
  return credential;
}

export function registerConnectors(router: Router, state: CloudState): void {
  router.post("/api/coordinator/connectors", async (req, res) => {
    requireSession(state, req);
    const body = asRecord(await req.json());
    const name = asText(body.name).trim();
    if (name === "") throw new HttpError(400, "Enter a connector name.", "invalid_name");
    const endpointUrl = readEndpoint(body.endpointUrl);
    const authMode = asText(body.authMode);
    if (!AUTH_MODES.has(authMode)) throw new HttpError(400, "Choose an authentication mode.", "invalid_auth_mode");
    const credential = readCredential(authMode, body.credential);
    const connector = {
      id: state.nextId("conn"),
      name,
      endpointUrl,
      authMode,
      status: "setup_pending",
      projectKey: asText(body.projectKey) || "account",
      metadata: asRecord(body.metadata),
      createdAt: new Date(state.now()).toISOString(),
    };
    state.customize.credentials.set(connector.id, credential);
    state.agents.connectors.unshift(connector);
    sendJson(res, 200, { connector });
  });

  router.get("/api/coordinator/connectors/meta-ads/status", (req, res) => {
    requireSession(state, req);
    const failure = state.customize.metaAdsFailure;
    if (failure) throw new HttpError(failure.status, failure.message, "meta_ads_unavailable");
    sendJson(res, 200, state.customize.metaAds);
  });
}
