// The relay a paired computer keeps its WebSocket session with: it accepts the companion's hello
// for a live connection ("ready") or closes as rejected (4003), takes pings and results, and sends
// the commands that tests put through the control endpoints.
import type { IncomingMessage, Server } from "node:http";
import type { Duplex } from "node:stream";
import { WebSocketServer, type RawData, type WebSocket } from "ws";
import { REVOKED_CLOSE_CODE } from "./areas/devices";
import { EXECUTOR_VERSION, PROTOCOL_VERSION, type RelayCommand } from "./devicesState";
import type { CloudState } from "./state";

const RELAY_PATH = /^\/sessions\/([^/]+)\/computer\/companion$/;

function parse(data: RawData): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(data.toString());
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** Serves relay upgrades on the given servers; returns the function that ends every session. */
export function attachRelay(state: CloudState, servers: Server[]): () => void {
  const wss = new WebSocketServer({ noServer: true, maxPayload: 16 * 1024 * 1024 });
  const held = new Set<Duplex>();
  const onUpgrade = (req: IncomingMessage, socket: Duplex, head: Buffer) => {
    if (state.devices.silent) {
      state.devices.heldUpgrades += 1;
      held.add(socket);
      socket.on("close", () => held.delete(socket));
      return;
    }
    const match = RELAY_PATH.exec(new URL(req.url ?? "/", "http://relay").pathname);
    let profileId: string | null = null;
    try {
      profileId = match ? decodeURIComponent(match[1]) : null;
    } catch {
      profileId = null;
    }
    if (profileId === null) {
      socket.end("HTTP/1.1 404 Not Found\r\nconnection: close\r\ncontent-length: 0\r\n\r\n");
      return;
    }
    const profile = profileId;
    wss.handleUpgrade(req, socket, head, (ws) => serveCompanion(state, ws, profile));
  };
  for (const server of servers) server.on("upgrade", onUpgrade);
  return () => {
    for (const server of servers) server.off("upgrade", onUpgrade);
    for (const client of wss.clients) client.terminate();
    for (const socket of held) socket.destroy();
    wss.close();
  };
}

function serveCompanion(state: CloudState, ws: WebSocket, profileId: string): void {
  const devices = state.devices;
  let connectionId: string | null = null;
  ws.on("message", (data, isBinary) => {
    if (isBinary) return;
    const message = parse(data);
    if (!message) return;
    if (connectionId === null) {
      if (message.type !== "hello") return;
      const connection = devices.connections.find(
        (found) => found.kind === "computer" && found.id === message.connectionId && found.revokedAt === null,
      );
      const accepted =
        connection !== undefined &&
        connection.profileId === profileId &&
        connection.credential === message.credential &&
        message.executorVersion === EXECUTOR_VERSION &&
        message.protocolVersion === PROTOCOL_VERSION;
      if (!accepted || !connection) {
        ws.close(REVOKED_CLOSE_CODE, "rejected");
        return;
      }
      connectionId = connection.id;
      connection.lastSeenAt = new Date(state.now()).toISOString();
      const older = devices.relays.get(connection.id);
      if (older && older.socket !== ws) older.socket.close(1000, "replaced");
      const installId = typeof message.installId === "string" ? message.installId : "";
      devices.relays.set(connection.id, { connectionId: connection.id, socket: ws, ready: true, installId, lastPingAt: null });
      ws.send(JSON.stringify({ type: "ready" }));
      return;
    }
    const relay = devices.relays.get(connectionId);
    if (message.type === "ping" && relay?.socket === ws) {
      relay.lastPingAt = new Date(state.now()).toISOString();
    } else if (message.type === "result" && typeof message.id === "string") {
      const command = devices.commands.get(message.id);
      if (command && command.connectionId === connectionId && command.result === null) {
        command.result = message;
        for (const wake of command.waiters.splice(0)) wake();
      }
    }
  });
  ws.on("close", () => {
    if (connectionId !== null && devices.relays.get(connectionId)?.socket === ws) devices.relays.delete(connectionId);
  });
  ws.on("error", () => undefined);
}

/** Sends one command to a computer's open relay session; false when it has none. */
export function sendCommand(state: CloudState, command: RelayCommand): boolean {
  const relay = state.devices.relays.get(command.connectionId);
  if (!relay) return false;
  state.devices.commands.set(command.id, command);
  relay.socket.send(JSON.stringify({ type: "command", command: command.command }));
  return true;
}

/** Resolves once the command has its result, or after waitMs; true when it has one. */
export function awaitResult(command: RelayCommand, waitMs: number): Promise<boolean> {
  if (command.result !== null) return Promise.resolve(true);
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      command.waiters = command.waiters.filter((wake) => wake !== done);
      resolve(false);
    }, waitMs);
    const done = () => {
      clearTimeout(timer);
      resolve(true);
    };
    command.waiters.push(done);
  });
}
