import type { CloudClient } from "../cloud/CloudClient";
import type { BrowserConnection, ComputerConnection } from "./connections";

export interface Account {
  id: string;
  name?: string;
  email?: string;
  [key: string]: unknown;
}

/** The in-memory session: after an exchange, every key of the exchange reply. */
export interface Session {
  token: string;
  account: Account;
  expires: number;
  [key: string]: unknown;
}

export interface AuthSnapshot {
  session: Session | null;
  client: CloudClient | null;
  browser: BrowserConnection | null;
  computer: ComputerConnection | null;
  busy: boolean;
  waitingForBrowser: boolean;
  error: string;
}

export interface AuthValue extends AuthSnapshot {
  signIn: () => void;
  signOut: () => void;
  cancel: () => void;
}
