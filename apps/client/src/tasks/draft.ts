export const DRAFT_KEY = "corvanta.client.new-task-draft";

/** Forgets the new-task composer's draft; storage failures are ignored. */
export function clearDraft(): void {
  try {
    sessionStorage.removeItem(DRAFT_KEY);
  } catch {
    // Storage may be unavailable; there is then nothing to clear.
  }
}
