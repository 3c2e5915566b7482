// The agent choices a composer offers: the managed agent's models and the account's connectors
// (the status of its Codex and Claude subscriptions is in subscriptions.ts).
import { sendJson } from "../http";
import type { Router } from "../router";
import type { CloudState } from "../state";
import { requireSession } from "./auth";

export function registerAgentOptions(router: Router, state: CloudState): void {
  router.get("/api/coordinator/connectors", (req, res) => {
    requireSession(state, req);
    sendJson(res, 200, { connectors: state.agents.connectors });
  });

  router.get("/api/coordinator/harnesses/ternix/models", (req, res) => {
    requireSession(state, req);
    sendJson(res, 200, { models: state.agents.ternixModels });
  });
}
