// What the Customize page works on in the stand-in besides the skills: custom connector
// credentials, the Meta Ads status and the subscription sign-ins in progress.

/** A subscription sign-in begun by "connect" and not yet finished. */
export interface PendingSignIn {
  /** Codex: the device code the user enters; Claude: the one-time code the user pastes back. */
  code: string;
  /** Codex: set once the device page accepted the code. */
  approved: boolean;
}

export interface CustomizeState {
  /** Credentials of custom connectors by connector id; never sent back to a client. */
  credentials: Map<string, Record<string, unknown>>;
  /** The Meta Ads status reply. */
  metaAds: { accountName: string; status: string; error: string };
  /** When set, the Meta Ads status request fails with it. */
  metaAdsFailure: { status: number; message: string } | null;
  /** Pending subscription sign-ins by provider. */
  signIns: Map<string, PendingSignIn>;
  /** Replies of idempotent requests by idempotency key, so a retried key answers the same. */
  replies: Map<string, unknown>;
}

export function createCustomizeState(): CustomizeState {
  return {
    credentials: new Map(),
    metaAds: { accountName: "", status: "", error: "" },
    metaAdsFailure: null,
    signIns: new Map(),
    replies: new Map(),
  };
}
