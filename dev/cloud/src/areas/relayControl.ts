// Test control of the relay, on the plain origin only: which computers are paired and online, and
// commands sent to one of them with their results read back.
import type { RelayCommand } from "../devicesState";
import { HttpError, asRecord, asText, sendJson, type Request } from "../http";
import type { Router } from "../router";
import { awaitResult, sendCommand } from "../relay";
import type { CloudState } from "../state";
import { isSecure } from "./coordinator";

const DEFAULT_WAIT_MS = 30_000;
const MAX_WAIT_MS = 120_000;

function requireControl(req: Request): void {
  if (isSecure(req)) throw new HttpError(404, "Not found.", "not_found");
}

function describe(command: RelayCommand) {
  return { id: command.id, connectionId: command.connectionId, command: command.command, sentAt: command.sentAt, result: command.result };
}

export function registerRelayControl(router: Router, state: CloudState): void {
  const devices = state.devices;

  router.get("/relay/computers", (req, res) => {
    requireControl(req);
    const computers = devices.connections
      .filter((connection) => connection.kind === "computer")
      .map((connection) => {
        const relay = devices.relays.get(connection.id);
        return {
          connectionId: connection.id,
          accountId: connection.accountId,
          profileId: connection.profileId,
          installId: connection.installId,
          createdAt: connection.createdAt,
          revokedAt: connection.revokedAt,
          online: relay !== undefined,
          lastPingAt: relay?.lastPingAt ?? null,
        };
      });
    sendJson(res, 200, { computers });
  });

  router.post("/relay/commands", async (req, res) => {
    requireControl(req);
    // A JSON content type keeps cross-origin pages of a browser from posting here without a preflight.
    if (!(req.headers["content-type"] ?? "").startsWith("application/json")) {
      throw new HttpError(415, "Send the command as application/json.", "unsupported_media_type");
    }
    const body = asRecord(await req.json());
    const action = asText(body.action);
    if (action === "") throw new HttpError(400, "Name the command's action.", "invalid_command");
    let connectionId = asText(body.connectionId);
    if (connectionId === "") {
      const online = [...devices.relays.keys()];
      if (online.length !== 1) {
        throw new HttpError(409, online.length === 0 ? "No paired computer is online." : "Name the computer's connectionId.", "no_computer");
      }
      connectionId = online[0];
    }
    const id = asText(body.id) || state.nextId("cmd");
    if (devices.commands.has(id)) throw new HttpError(409, "A command with this id was already sent.", "duplicate_command");
    const command: RelayCommand = {
      id,
      connectionId,
      command: { id, action, params: asRecord(body.params) },
      sentAt: new Date(state.now()).toISOString(),
      result: null,
      waiters: [],
    };
    if (!sendCommand(state, command)) throw new HttpError(409, "This computer is not online.", "computer_offline");
    const wait = typeof body.waitMs === "number" && Number.isFinite(body.waitMs) ? body.waitMs : DEFAULT_WAIT_MS;
    if (wait > 0) await awaitResult(command, Math.min(wait, MAX_WAIT_MS));
    sendJson(res, command.result === null ? 202 : 200, describe(command));
  });

  router.get("/relay/commands/:id", (req, res) => {
    requireControl(req);
    const command = devices.commands.get(req.params.id);
    if (!command) throw new HttpError(404, "No command has this id.", "command_not_found");
    sendJson(res, 200, describe(command));
  });
}
