/** Task statuses that mean the task still runs. */
export const ACTIVE_TASK_STATUSES: ReadonlySet<string> = new Set(["created", "queued", "leased", "running", "stopping"]);

export function isActiveStatus(status: string): boolean {
  return ACTIVE_TASK_STATUSES.has(status);
}
