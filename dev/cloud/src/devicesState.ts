// My Browser and My Computer as the cloud keeps them: pairing codes handed out, connections made
// from them, the live relay sockets of paired computers and the commands sent through them.
import type { WebSocket } from "ws";

export type DeviceKind = "browser" | "computer";

export const PAIRING_LIFETIME_MS = 10 * 60 * 1000;
export const EXECUTOR_VERSION = "0.5.1";
export const PROTOCOL_VERSION = 2;

export interface DevicePairing {
  id: string;
  kind: DeviceKind;
  accountId: string;
  secret: string;
  code: string;
  expiresAt: number;
  used: boolean;
}

export interface DeviceConnection {
  id: string;
  kind: DeviceKind;
  accountId: string;
  /** The cloud profile of a computer; the Chrome profile id of a browser. */
  profileId: string;
  /** The relay credential of a computer; empty for a browser. */
  credential: string;
  installId: string;
  createdAt: string;
  revokedAt: string | null;
  /** When a computer's relay session last said hello. */
  lastSeenAt: string | null;
}

export interface RelaySocket {
  connectionId: string;
  socket: WebSocket;
  ready: boolean;
  installId: string;
  lastPingAt: string | null;
}

export interface RelayCommand {
  id: string;
  connectionId: string;
  command: { id: string; action: string; params: Record<string, unknown> };
  sentAt: string;
  /** The result message the computer sent, as received. */
  result: Record<string, unknown> | null;
  waiters: Array<() => void>;
}

export interface DevicesState {
  pairings: Map<string, DevicePairing>;
  connections: DeviceConnection[];
  /** The open relay sockets by connection id. */
  relays: Map<string, RelaySocket>;
  commands: Map<string, RelayCommand>;
  /** Test script: whether the workspace offers each feature. */
  available: Record<DeviceKind, boolean>;
  /** Every exchange and revoke the coordinator received, in order. */
  coordinatorRequests: Array<{ path: string; body: unknown }>;
  /** Test script: the coordinator takes exchanges, revokes and relay upgrades in and never answers them. */
  silent: boolean;
  /** Relay upgrades taken in while silent, and never answered. */
  heldUpgrades: number;
}

export function createDevicesState(): DevicesState {
  return {
    pairings: new Map(),
    connections: [],
    relays: new Map(),
    commands: new Map(),
    available: { browser: true, computer: true },
    coordinatorRequests: [],
    silent: false,
    heldUpgrades: 0,
  };
}

/** The cloud profile a computer of this account pairs with; only URL-safe characters. */
export function computerProfileId(accountId: string): string {
  return `cprof_${Buffer.from(accountId, "utf8").toString("hex")}`;
}

export function activeConnection(devices: DevicesState, accountId: string, kind: DeviceKind): DeviceConnection | null {
  for (let i = devices.connections.length - 1; i >= 0; i--) {
    const found = devices.connections[i];
    if (found.accountId === accountId && found.kind === kind && found.revokedAt === null) return found;
  }
  return null;
}

/** The newest pairing that can still be used, or null. */
export function openPairing(devices: DevicesState, accountId: string, kind: DeviceKind, now: number): DevicePairing | null {
  let found: DevicePairing | null = null;
  for (const pairing of devices.pairings.values()) {
    if (pairing.accountId !== accountId || pairing.kind !== kind || pairing.used || pairing.expiresAt <= now) continue;
    if (found === null || pairing.expiresAt >= found.expiresAt) found = pairing;
  }
  return found;
}
