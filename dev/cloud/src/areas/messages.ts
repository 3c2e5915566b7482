// Follow-up messages: a new task in an existing conversation.
import { HttpError, asRecord, asText, sendJson } from "../http";
import type { Router } from "../router";
import type { CloudState } from "../state";
import { requireSession } from "./auth";
import { addJob } from "./jobs";

export function registerMessages(router: Router, state: CloudState): void {
  router.post("/api/coordinator/sessions/:sessionId/messages", async (req, res) => {
    const session = requireSession(state, req);
    const jobs = state.jobsOf(session.accountId);
    const sessionId = req.params.sessionId;
    if (!jobs.some((job) => job.sessionId === sessionId)) {
      throw new HttpError(404, "This conversation was not found.", "session_not_found");
    }
    const body = asRecord(await req.json());
    const message = asText(body.message).trim();
    const submissionId = asText(body.submissionId);
    if (message === "") throw new HttpError(400, "Write a message.", "invalid_message");
    const known = jobs.find((job) => submissionId !== "" && job.submissionId === submissionId);
    if (known) return sendJson(res, 200, { job: known });
    const job = addJob(state, session.accountId, {
      prompt: message,
      sessionId,
      harnessId: asText(body.harnessId) || "ternix",
      submissionId,
      metadata: asRecord(body.metadata),
    });
    sendJson(res, 200, { job });
  });
}
