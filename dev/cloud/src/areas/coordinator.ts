// The coordinator a computer pairs with (https only): the pairing exchange that turns a computer
// code's one-time secret into a relay connection, and the companion's own revoke.
import type { ServerResponse } from "node:http";
import type { TLSSocket } from "node:tls";
import { EXECUTOR_VERSION, PROTOCOL_VERSION, computerProfileId, type DeviceConnection } from "../devicesState";
import { HttpError, asRecord, asText, sendJson, type Request } from "../http";
import type { Router } from "../router";
import { randomToken, type CloudState } from "../state";
import { redeemCode, revokeConnection } from "./devices";

export function isSecure(req: Request): boolean {
  return (req.raw.socket as Partial<TLSSocket>).encrypted === true;
}

/** The relay address the exchange names: the coordinator's authority and the profile's path. */
export function relayUrl(coordinatorOrigin: string, profileId: string): string {
  return `wss://${coordinatorOrigin.slice("https://".length)}/sessions/${encodeURIComponent(profileId)}/computer/companion`;
}

function requireCoordinator(state: CloudState, req: Request): string {
  if (!isSecure(req) || !state.origins.https) throw new HttpError(404, "Not found.", "not_found");
  return state.origins.https;
}

/** Holds a request unanswered until its connection closes, as a coordinator that hangs does. */
function hold(res: ServerResponse): Promise<void> {
  return new Promise((resolve) => res.on("close", () => resolve()));
}

export function registerCoordinator(router: Router, state: CloudState): void {
  router.post("/sessions/:profileId/computer/pairings/exchange", async (req, res) => {
    const origin = requireCoordinator(state, req);
    const body = asRecord(await req.json());
    state.devices.coordinatorRequests.push({ path: req.url.pathname, body });
    if (state.devices.silent) return hold(res);
    if (body.executorVersion !== EXECUTOR_VERSION || body.protocolVersion !== PROTOCOL_VERSION) {
      throw new HttpError(400, "This companion version is not supported.", "version_mismatch");
    }
    const installId = asText(body.installId);
    if (installId === "") throw new HttpError(400, "The installation id is missing.", "invalid_exchange");
    const profileId = req.params.profileId;
    const named = state.devices.pairings.get(asText(body.pairingId));
    if (named && computerProfileId(named.accountId) !== profileId) {
      throw new HttpError(404, "This pairing code is not known.", "pairing_not_found");
    }
    const pairing = redeemCode(state, "computer", asText(body.pairingId), asText(body.secret));
    // One computer per account in the stand-in: a new pairing replaces the old connection.
    for (const old of state.devices.connections) {
      if (old.accountId === pairing.accountId && old.kind === "computer" && old.revokedAt === null) revokeConnection(state, old);
    }
    const connection: DeviceConnection = {
      id: state.nextId("cconn"),
      kind: "computer",
      accountId: pairing.accountId,
      profileId,
      credential: randomToken(),
      installId,
      createdAt: new Date(state.now()).toISOString(),
      revokedAt: null,
      lastSeenAt: null,
    };
    state.devices.connections.push(connection);
    sendJson(res, 200, {
      connectionId: connection.id,
      credential: connection.credential,
      websocketUrl: relayUrl(origin, profileId),
      executorVersion: EXECUTOR_VERSION,
      protocolVersion: PROTOCOL_VERSION,
    });
  });

  router.post("/sessions/:profileId/computer/revoke", async (req, res) => {
    requireCoordinator(state, req);
    const body = asRecord(await req.json());
    state.devices.coordinatorRequests.push({ path: req.url.pathname, body });
    if (state.devices.silent) return hold(res);
    const connection = state.devices.connections.find(
      (found) =>
        found.kind === "computer" &&
        found.id === asText(body.connectionId) &&
        found.profileId === req.params.profileId &&
        found.credential !== "" &&
        found.credential === asText(body.credential),
    );
    if (!connection) throw new HttpError(404, "This connection is not known.", "connection_not_found");
    if (connection.revokedAt === null) revokeConnection(state, connection);
    sendJson(res, 200, { revoked: true });
  });
}
