// The billing service: the account's summary, the period's usage and payment portal sessions. Its
// paths live beside the coordinator, not under it.
import { HttpError, sendJson } from "../http";
import type { Router } from "../router";
import type { CloudState } from "../state";
import { requireSession } from "./auth";

export interface BillingAccount {
  summary: Record<string, unknown>;
  usage: Record<string, unknown>;
  /** The portal address answered; tests set an http one to check that the client refuses it. */
  portalUrl: string;
  /** A failure every billing path answers with until cleared. */
  failure: { status: number; code: string } | null;
}

function periodOf(now: number): { start: string; end: string } {
  const at = new Date(now);
  const start = new Date(Date.UTC(at.getUTCFullYear(), at.getUTCMonth(), 1));
  const end = new Date(Date.UTC(at.getUTCFullYear(), at.getUTCMonth() + 1, 1));
  return { start: start.toISOString(), end: end.toISOString() };
}

export function defaultBilling(state: CloudState, accountId: string): BillingAccount {
  const period = periodOf(state.now());
  const firstJob = state.jobsOf(accountId).at(-1);
  return {
    summary: {
      entitlements: [{ capability: "hosted_jobs", status: "active", sourceType: "subscription" }],
      customerConfigured: true,
      subscription: {
        planKey: "pro_monthly",
        status: "active",
        paymentStatus: "paid",
        cancelAtPeriodEnd: false,
        currentPeriodEnd: period.end,
      },
      credits: {
        planKey: "pro_monthly",
        remainingCreditsMicros: 182_450_000,
        consumedCreditsMicros: 17_550_000,
        includedCreditsMicros: 200_000_000,
        endsAt: period.end,
        concurrencyLimit: 3,
        scheduledJobLimit: 10,
        managedTernixCapReached: false,
      },
      generationAllowance: {
        endsAt: period.end,
        imageRemaining: 46,
        imageUsed: 4,
        imageLimit: 50,
        videoRemaining: 9,
        videoUsed: 1,
        videoLimit: 10,
      },
    },
    usage: {
      periodStart: period.start,
      periodEnd: period.end,
      aiModelCreditsMicros: 12_300_000,
      cloudWorkspaceCreditsMicros: 5_250_000,
      meteredJobCount: firstJob ? 1 : 0,
      recentJobs: firstJob
        ? [
            {
              jobId: firstJob.id,
              runId: "run_1",
              sessionId: firstJob.sessionId,
              lastOccurredAt: firstJob.updatedAt,
              totalCreditsMicros: 17_550_000,
            },
          ]
        : [],
    },
    portalUrl: `${state.origins.https ?? "https://billing.corvanta.test"}/billing/portal`,
    failure: null,
  };
}

export function billingOf(state: CloudState, accountId: string): BillingAccount {
  let billing = state.billing.get(accountId);
  if (!billing) {
    billing = defaultBilling(state, accountId);
    state.billing.set(accountId, billing);
  }
  return billing;
}

export function registerBilling(router: Router, state: CloudState): void {
  const account = (req: Parameters<typeof requireSession>[1]) => {
    const billing = billingOf(state, requireSession(state, req).accountId);
    if (billing.failure) throw new HttpError(billing.failure.status, "Billing refused the request.", billing.failure.code);
    return billing;
  };

  router.get("/api/billing/summary", (req, res) => sendJson(res, 200, account(req).summary));
  router.get("/api/billing/usage", (req, res) => sendJson(res, 200, account(req).usage));
  router.post("/api/billing/portal-sessions", (req, res) => {
    const billing = account(req);
    const key = req.headers["idempotency-key"];
    if (typeof key !== "string" || key === "") throw new HttpError(400, "An idempotency key is required.", "idempotency_key_missing");
    if (billing.summary.customerConfigured !== true) {
      throw new HttpError(409, "No billing customer exists for this account.", "billing_customer_not_found");
    }
    state.portalSessions.push(key);
    sendJson(res, 200, { url: billing.portalUrl });
  });
}
