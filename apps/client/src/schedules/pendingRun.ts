// A manual run whose answer never arrived, kept for this window's session so that a retry reuses
// its identity and the cloud cannot start it twice.

export interface PendingRun {
  revision: number;
  idempotencyKey: string;
}

export function pendingRunKey(origin: string, accountId: string, scheduleId: string): string {
  return `corvanta-schedule-run:${origin}:${accountId}:${scheduleId}`;
}

export function readPendingRun(key: string): PendingRun | null {
  try {
    const value: unknown = JSON.parse(sessionStorage.getItem(key) ?? "null");
    if (typeof value !== "object" || value === null) return null;
    const { revision, idempotencyKey } = value as Record<string, unknown>;
    if (!Number.isSafeInteger(revision) || typeof idempotencyKey !== "string" || idempotencyKey === "") return null;
    return { revision: revision as number, idempotencyKey };
  } catch {
    return null;
  }
}

export function writePendingRun(key: string, run: PendingRun | null): void {
  try {
    if (run === null) sessionStorage.removeItem(key);
    else sessionStorage.setItem(key, JSON.stringify(run));
  } catch {
    // Without storage the run is kept in memory only.
  }
}
