// The workspace's side of My Browser and My Computer: the connection state the page polls, pairing
// codes, revoking, and the browser extension's claim of a browser code.
import {
  EXECUTOR_VERSION,
  PAIRING_LIFETIME_MS,
  PROTOCOL_VERSION,
  activeConnection,
  computerProfileId,
  openPairing,
  type DeviceConnection,
  type DeviceKind,
} from "../devicesState";
import { HttpError, asRecord, asText, sendJson } from "../http";
import type { Router } from "../router";
import { randomToken, type CloudState } from "../state";
import { requireSession } from "./auth";

export const BROWSER_CODE_PREFIX = "crvnt1.";
export const COMPUTER_CODE_PREFIX = "crvntc1.";
export const REVOKED_CLOSE_CODE = 4003;
export const RELAY_ARRIVAL_MS = 60_000;

function encodeCode(prefix: string, body: Record<string, unknown>): string {
  return prefix + Buffer.from(JSON.stringify(body), "utf8").toString("base64url");
}

/** The JSON object of a code with the given prefix, or null. */
export function decodeCode(prefix: string, code: string): Record<string, unknown> | null {
  const text = code.trim();
  if (!text.startsWith(prefix)) return null;
  try {
    const value: unknown = JSON.parse(Buffer.from(text.slice(prefix.length), "base64url").toString("utf8"));
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

function iso(ms: number): string {
  return new Date(ms).toISOString();
}

/** What "/profile" answers for one account and feature. */
export function deviceProfile(state: CloudState, accountId: string, kind: DeviceKind): Record<string, unknown> {
  const devices = state.devices;
  if (!devices.available[kind]) return { state: "disconnected", available: false, error: "", connection: null };
  const connection = activeConnection(devices, accountId, kind);
  const pairing = openPairing(devices, accountId, kind, state.now());
  let current = "disconnected";
  if (connection) {
    if (kind === "browser" || devices.relays.get(connection.id)?.ready) current = "connected";
    // A computer that exchanged its code is still on its way to the relay for a while.
    else if (connection.lastSeenAt === null && state.now() - Date.parse(connection.createdAt) < RELAY_ARRIVAL_MS) current = "connecting";
  }
  if (current !== "connected" && pairing) current = "connecting";
  const reply: Record<string, unknown> = {
    state: current,
    available: true,
    error: "",
    connection: connection ? { id: connection.id, createdAt: connection.createdAt, revokedAt: null } : null,
  };
  if (pairing) reply.pairingExpiresAt = iso(pairing.expiresAt);
  return reply;
}

function createPairing(state: CloudState, accountId: string, kind: DeviceKind): { pairingCode: string; expiresAt: string } {
  const devices = state.devices;
  const id = state.nextId(kind === "browser" ? "bpair" : "cpair");
  const secret = randomToken();
  let code: string;
  if (kind === "browser") {
    code = encodeCode(BROWSER_CODE_PREFIX, { version: 1, pairingId: id, secret, origin: state.origins.http });
  } else {
    const coordinatorOrigin = state.origins.https;
    if (!coordinatorOrigin) throw new HttpError(503, "The coordinator is not served without TLS.", "coordinator_unavailable");
    code = encodeCode(COMPUTER_CODE_PREFIX, {
      version: 1,
      coordinatorOrigin,
      profileId: computerProfileId(accountId),
      pairingId: id,
      secret,
      executorVersion: EXECUTOR_VERSION,
      protocolVersion: PROTOCOL_VERSION,
    });
  }
  const expiresAt = state.now() + PAIRING_LIFETIME_MS;
  devices.pairings.set(id, { id, kind, accountId, secret, code, expiresAt, used: false });
  return { pairingCode: code, expiresAt: iso(expiresAt) };
}

/** Revokes every connection of one kind of an account; a computer's relay socket is closed as revoked. */
export function revokeAll(state: CloudState, accountId: string, kind: DeviceKind): number {
  const devices = state.devices;
  let count = 0;
  for (const connection of devices.connections) {
    if (connection.accountId !== accountId || connection.kind !== kind || connection.revokedAt !== null) continue;
    revokeConnection(state, connection);
    count++;
  }
  for (const pairing of devices.pairings.values()) {
    if (pairing.accountId === accountId && pairing.kind === kind) pairing.used = true;
  }
  return count;
}

export function revokeConnection(state: CloudState, connection: DeviceConnection): void {
  connection.revokedAt = iso(state.now());
  const relay = state.devices.relays.get(connection.id);
  if (relay) {
    state.devices.relays.delete(connection.id);
    relay.socket.close(REVOKED_CLOSE_CODE, "revoked");
  }
}

/** Uses a pairing code once: the pairing it names when the secret matches and it is still open. */
export function redeemCode(state: CloudState, kind: DeviceKind, pairingId: string, secret: string) {
  const pairing = state.devices.pairings.get(pairingId);
  if (!pairing || pairing.kind !== kind || pairing.secret !== secret) {
    throw new HttpError(404, "This pairing code is not known.", "pairing_not_found");
  }
  if (pairing.used) throw new HttpError(409, "This pairing code was already used.", "pairing_used");
  if (pairing.expiresAt <= state.now()) throw new HttpError(410, "This pairing code expired.", "pairing_expired");
  pairing.used = true;
  return pairing;
}

export function registerDevices(router: Router, state: CloudState): void {
  for (const kind of ["browser", "computer"] as const) {
    router.get(`/api/coordinator/${kind}/profile`, (req, res) => {
      const session = requireSession(state, req);
      sendJson(res, 200, deviceProfile(state, session.accountId, kind));
    });

    router.post(`/api/coordinator/${kind}/profile/pairings`, (req, res) => {
      const session = requireSession(state, req);
      if (!state.devices.available[kind]) throw new HttpError(403, "This feature is not offered on this workspace.", "unavailable");
      sendJson(res, 200, createPairing(state, session.accountId, kind));
    });

    router.post(`/api/coordinator/${kind}/revoke-all`, (req, res) => {
      const session = requireSession(state, req);
      const count = revokeAll(state, session.accountId, kind);
      sendJson(res, 200, { revoked: true, count });
    });
  }

  // What the My Browser extension does with the code it was handed: it claims the pairing for its
  // Chrome profile. The code itself is the credential, as the pairing's one-time secret.
  router.post("/extension/browser/pairings/claim", async (req, res) => {
    const body = asRecord(await req.json());
    const profileId = asText(body.profileId);
    const decoded = decodeCode(BROWSER_CODE_PREFIX, asText(body.pairingCode));
    if (!decoded || profileId === "") throw new HttpError(400, "Send the pairing code and the Chrome profile id.", "invalid_claim");
    const pairing = redeemCode(state, "browser", asText(decoded.pairingId), asText(decoded.secret));
    const connection: DeviceConnection = {
      id: state.nextId("bconn"),
      kind: "browser",
      accountId: pairing.accountId,
      profileId,
      credential: "",
      installId: "",
      createdAt: iso(state.now()),
      revokedAt: null,
      lastSeenAt: null,
    };
    state.devices.connections.push(connection);
    sendJson(res, 200, { connectionId: connection.id });
  });
}
