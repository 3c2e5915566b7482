import type { CloudClient } from "../cloud/CloudClient";
import { readJson } from "../cloud/CloudClient";
import type { WebInit } from "../cloud/webFetch";

export type BillingName = "summary" | "usage" | "portal-sessions";
const NAMES = new Set<string>(["summary", "usage", "portal-sessions"]);

/** A call of the cloud's billing service, which lives beside the coordinator, not under it. */
export async function billingRequest(client: CloudClient | null, name: string, init: WebInit = {}): Promise<unknown> {
  if (!client) throw new Error("Sign in to view billing.");
  if (!NAMES.has(name)) throw new Error("Unknown billing request.");
  const { response, release } = await client.send(`/api/billing/${name}`, init, 30_000);
  try {
    return await readJson(response);
  } finally {
    release();
  }
}
