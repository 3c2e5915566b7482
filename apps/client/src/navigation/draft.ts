export const DRAFT_KEY = "corvanta.client.new-task-draft";

/** Forgets the new-task composer's draft; storage failures are ignored. */
export function clearDraft(): void {
  try {
    sessionStorage.removeItem(DRAFT_KEY);
  } catch {
    // Storage may be unavailable; there is then nothing to clear.
  }
}

export function readDraft(): string {
  try {
    return sessionStorage.getItem(DRAFT_KEY) ?? "";
  } catch {
    return "";
  }
}

/** Keeps the new-task text for this window's session; an empty text removes it. */
export function writeDraft(text: string): void {
  try {
    if (text === "") sessionStorage.removeItem(DRAFT_KEY);
    else sessionStorage.setItem(DRAFT_KEY, text);
  } catch {
    // A full or unavailable storage only costs the draft.
  }
}
