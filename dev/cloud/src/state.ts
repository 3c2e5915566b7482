// The stand-in's whole state, in memory; every area reads and writes it here.
import { createHash, randomBytes } from "node:crypto";
import { createAgentsState } from "./agentsState";
import { createUploadsState } from "./uploadsState";
import { createConversationsState } from "./conversationsState";
import { createCustomizeState } from "./customizeState";
import { createDevicesState } from "./devicesState";
import type { BillingAccount } from "./areas/billing";
import type { Skill } from "./areas/skills";
import { createSchedulesState } from "./schedulesState";

export interface Account {
  id: string;
  name: string;
  email: string;
}

/** A native sign-in begun by the client and not yet exchanged. */
export interface SignInRequest {
  id: string;
  challenge: string;
  state: string;
  callback: string;
  created: number;
  code?: { value: string; issued: number; used: boolean };
}

export interface WebSession {
  token: string;
  accountId: string;
  expires: number;
  /** Whether a request has come with it: the client took it into use (after keeping it). */
  used?: boolean;
}

/** How a sign-in request that is no longer open ended: refused or expired, or exchanged for a session. */
export type SignInOutcome = "ended" | { session: WebSession };

export interface Job {
  id: string;
  sessionId: string;
  prompt: string;
  title: string;
  status: string;
  harnessId: string;
  submissionId: string;
  createdAt: string;
  updatedAt: string;
  metadata: Record<string, unknown>;
}

export interface CloudOptions {
  account?: Account;
  /** How long an issued web session lasts. */
  sessionLifetimeMs?: number;
  now?: () => number;
}

export const SIGN_IN_REQUEST_LIFETIME_MS = 15 * 60 * 1000;
export const SIGN_IN_CODE_LIFETIME_MS = 5 * 60 * 1000;
const DEFAULT_SESSION_LIFETIME_MS = 30 * 24 * 60 * 60 * 1000;

export function randomToken(bytes = 32): string {
  return randomBytes(bytes).toString("base64url");
}

export function challengeOf(verifier: string): string {
  return createHash("sha256").update(verifier, "utf8").digest("base64url");
}

export class CloudState {
  readonly now: () => number;
  readonly sessionLifetimeMs: number;
  readonly accounts = new Map<string, Account>();
  readonly signIns = new Map<string, SignInRequest>();
  /** How each sign-in request that is no longer open ended, for its hand-off page. */
  readonly signInOutcomes = new Map<string, SignInOutcome>();
  readonly sessions = new Map<string, WebSession>();
  /** Jobs per account, newest first. */
  readonly jobs = new Map<string, Job[]>();
  /** Context profile revisions per "account:kind", oldest first. */
  readonly contexts = new Map<string, Array<{ id: string; contentMd: string; createdAt: string }>>();
  /** Billing per account, made on first use. */
  readonly billing = new Map<string, BillingAccount>();
  /** The idempotency keys of the portal sessions opened, in order. */
  readonly portalSessions: string[] = [];
  /** The origins the stand-in serves, filled in once its servers listen. */
  readonly origins: { http: string; https: string | null } = { http: "", https: null };
  readonly defaultAccount: Account;
  readonly agents = createAgentsState();
  readonly uploads = createUploadsState();
  readonly conversations = createConversationsState();
  readonly schedules = createSchedulesState();
  /** Skills per account, made on first use. */
  readonly skills = new Map<string, Skill[]>();
  readonly customize = createCustomizeState();
  readonly devices = createDevicesState();
  private sequence = 0;

  constructor(options: CloudOptions = {}) {
    this.now = options.now ?? Date.now;
    this.sessionLifetimeMs = options.sessionLifetimeMs ?? DEFAULT_SESSION_LIFETIME_MS;
    this.defaultAccount = options.account ?? { id: "acct_dev", name: "Dev Tester", email: "dev@corvanta.test" };
    this.accounts.set(this.defaultAccount.id, this.defaultAccount);
  }

  nextId(prefix: string): string {
    this.sequence += 1;
    return `${prefix}_${this.sequence.toString(36).padStart(4, "0")}${randomToken(4)}`;
  }

  openSession(accountId: string): WebSession {
    const session = { token: randomToken(), accountId, expires: this.now() + this.sessionLifetimeMs };
    this.sessions.set(session.token, session);
    return session;
  }

  /** The live session of a token, or null. */
  session(token: string | null): WebSession | null {
    if (!token) return null;
    const session = this.sessions.get(token);
    if (!session) return null;
    if (session.expires <= this.now()) {
      this.sessions.delete(token);
      return null;
    }
    session.used = true;
    return session;
  }

  jobsOf(accountId: string): Job[] {
    let list = this.jobs.get(accountId);
    if (!list) {
      list = [];
      this.jobs.set(accountId, list);
    }
    return list;
  }
}
