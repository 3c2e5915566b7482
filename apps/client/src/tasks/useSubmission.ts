import { useRef, useState } from "react";
import type { AgentOption } from "../agents/models";
import type { CloudClient } from "../cloud/CloudClient";
import { asRecord, asText, messageOf } from "../cloud/readers";
import type { AttachmentDescriptor } from "../uploads/uploadAttachment";
import { validateChoice, type ComposerSession, type Selection } from "./choice";
import { buildBody, MAX_TASK_LENGTH, type SubmissionBody } from "./submission";
import { readTask, type Task } from "./task";

export interface Draft {
  text: string;
  selection: Selection;
  attachments: readonly AttachmentDescriptor[];
}

interface Pending {
  fingerprint: string;
  body: SubmissionBody;
}

/**
 * Sends the composer's message. An unchanged retry resends the very same body, so the cloud can
 * recognise the repeat by its submission id; the latch stops a second send in the same turn.
 */
export function useSubmission(client: CloudClient | null, session: ComposerSession | null) {
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState("");
  const latch = useRef(false);
  const pending = useRef<Pending | null>(null);

  async function exclusive(work: () => Promise<void>, fallback: string): Promise<void> {
    latch.current = true;
    setSubmitting(true);
    setError("");
    try {
      await work();
    } catch (failure) {
      setError(messageOf(failure, fallback));
    } finally {
      latch.current = false;
      setSubmitting(false);
    }
  }

  /** Resolves with the accepted task, or null when nothing was accepted. */
  async function submit(draft: Draft, options: readonly AgentOption[]): Promise<Task | null> {
    const text = draft.text.trim();
    if (latch.current || !client || text === "") return null;
    let accepted: Task | null = null;
    await exclusive(async () => {
      if (text.length > MAX_TASK_LENGTH) throw new Error("Enter a task of up to 50,000 characters.");
      const fingerprint = JSON.stringify([text, draft.selection, session?.id ?? null, draft.attachments]);
      if (pending.current?.fingerprint !== fingerprint) {
        const choice = validateChoice(options, draft.selection, session);
        pending.current = { fingerprint, body: buildBody(text, choice, draft.attachments, session !== null) };
      }
      const path = session ? `/api/sessions/${encodeURIComponent(session.id)}/messages` : "/api/jobs";
      const job = asRecord(asRecord(await client.json(path, pending.current.body)).job);
      if (asText(job.id) === "" || asText(job.sessionId) === "") {
        throw new Error("Missing task receipt. Retry your unchanged message to check the same submission.");
      }
      pending.current = null;
      accepted = readTask(job);
    }, "We couldn’t confirm submission. Retry the unchanged message.");
    return accepted;
  }

  async function stop(onStop: () => Promise<void>): Promise<void> {
    if (latch.current) return;
    await exclusive(onStop, "Could not stop task.");
  }

  return { submitting, error, busy: () => latch.current, submit, stop };
}
