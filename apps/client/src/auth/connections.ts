import type { CloudClient } from "../cloud/CloudClient";
import type { Account } from "./types";

// What the session needs of the My Browser and My Computer connection stores. The stores are
// created per session through a ConnectionFactory; until they exist a session has none.

export interface BrowserConnection {
  start(): void;
  dispose(): void;
  getSnapshot(): { busy: boolean };
  subscribe(listener: () => void): () => void;
  /** Revokes the account's My Browser access in the cloud. */
  revoke(): Promise<void>;
}

export interface ComputerConnection {
  start(): void;
  dispose(): void;
}

export interface ConnectionFactory {
  createBrowser(client: CloudClient): BrowserConnection | null;
  /** The session's My Computer store; the account names the workspace a pairing link asks for. */
  createComputer(client: CloudClient, account: Account): ComputerConnection | null;
}

export const noConnections: ConnectionFactory = {
  createBrowser: () => null,
  createComputer: () => null,
};

let installed: ConnectionFactory = noConnections;

/** The factory every new session uses; the connection stores install theirs at page start. */
export function connectionFactory(): ConnectionFactory {
  return installed;
}

export function installConnectionFactory(factory: ConnectionFactory): void {
  installed = factory;
}
