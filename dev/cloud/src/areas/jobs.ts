// The coordinator's task history and new tasks.
import { HttpError, asRecord, asText, sendJson } from "../http";
import type { Router } from "../router";
import type { CloudState, Job } from "../state";
import { requireSession } from "./auth";

export const JOBS_PAGE_SIZE = 20;

function encodeCursor(offset: number): string {
  return Buffer.from(JSON.stringify({ offset }), "utf8").toString("base64url");
}

function decodeCursor(cursor: string): number {
  try {
    const offset = asRecord(JSON.parse(Buffer.from(cursor, "base64url").toString("utf8"))).offset;
    if (typeof offset === "number" && Number.isInteger(offset) && offset >= 0) return offset;
  } catch {
    // Falls through to the refusal below.
  }
  throw new HttpError(400, "This cursor is not valid.", "invalid_cursor");
}

/** Adds a job for an account, newest first. */
export function addJob(state: CloudState, accountId: string, fields: Partial<Job> & { prompt: string }): Job {
  const at = new Date(state.now()).toISOString();
  const job: Job = {
    id: state.nextId("job"),
    sessionId: fields.sessionId ?? state.nextId("ses"),
    title: fields.prompt.slice(0, 80),
    status: "queued",
    harnessId: "ternix",
    submissionId: "",
    createdAt: at,
    updatedAt: at,
    metadata: {},
    ...fields,
  };
  state.jobsOf(accountId).unshift(job);
  return job;
}

export function registerJobs(router: Router, state: CloudState): void {
  router.get("/api/coordinator/jobs", (req, res) => {
    const session = requireSession(state, req);
    const all = state.jobsOf(session.accountId);
    const cursor = req.url.searchParams.get("cursor");
    const offset = cursor === null ? 0 : decodeCursor(cursor);
    const jobs = all.slice(offset, offset + JOBS_PAGE_SIZE);
    const next = offset + JOBS_PAGE_SIZE;
    sendJson(res, 200, { jobs, nextCursor: next < all.length ? encodeCursor(next) : null });
  });

  router.post("/api/coordinator/jobs", async (req, res) => {
    const session = requireSession(state, req);
    const body = asRecord(await req.json());
    const prompt = asText(body.prompt).trim();
    const submissionId = asText(body.submissionId);
    if (prompt === "") throw new HttpError(400, "Give the task a prompt.", "invalid_prompt");
    // A repeated submission is the same task: the client retries with the same id.
    const known = state.jobsOf(session.accountId).find((job) => submissionId !== "" && job.submissionId === submissionId);
    if (known) return sendJson(res, 200, { job: known });
    const job = addJob(state, session.accountId, {
      prompt,
      title: asText(body.title) || prompt.slice(0, 80),
      harnessId: asText(body.harnessId) || "ternix",
      submissionId,
      metadata: asRecord(body.metadata),
    });
    sendJson(res, 200, { job });
  });
}
