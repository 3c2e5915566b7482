// A conversation's sync pages, stopping a task, and the files of its workspace.
import type { ServerResponse } from "node:http";
import { requestStop } from "../agent";
import type { EventRecord } from "../conversationsState";
import { HttpError, sendJson, type Request } from "../http";
import type { Router } from "../router";
import type { CloudState, Job } from "../state";
import { requireSession } from "./auth";

export const SYNC_JOBS_PAGE = 20;
export const SYNC_EVENTS_PAGE = 200;
export const SYNC_AFTER_PAGE = 100;

function sessionJobs(state: CloudState, req: Request): Job[] {
  const account = requireSession(state, req).accountId;
  // Stored newest first; a conversation reads oldest first.
  const jobs = state.jobsOf(account).filter((job) => job.sessionId === req.params.sessionId).reverse();
  if (jobs.length === 0) throw new HttpError(404, "This conversation was not found.", "session_not_found");
  return jobs;
}

function cursorParam(req: Request, name: string): number | null {
  const text = req.url.searchParams.get(name);
  if (text === null) return null;
  const value = Number(text);
  if (!Number.isInteger(value) || value < 0) throw new HttpError(400, "This cursor is not valid.", "invalid_cursor");
  return value;
}

const wireEvent = ({ cursor: _cursor, ...event }: EventRecord) => event;

function wireJob(state: CloudState, job: Job, index: number) {
  const run = state.conversations.runs.get(job.id);
  return {
    ...job,
    conversationSequence: index + 1,
    ...(run?.resultMarkdown ? { resultMarkdown: run.resultMarkdown } : {}),
    ...(job.status === "failed" ? { lastError: { message: "The agent stopped with an error." } } : {}),
  };
}

function latestPlans(events: EventRecord[], jobIds: Set<string>): EventRecord[] {
  const latest = new Map<string, EventRecord>();
  for (const event of events) if (event.type === "plan.updated" && jobIds.has(event.jobId)) latest.set(event.jobId, event);
  return [...latest.values()];
}

function sync(state: CloudState, req: Request, res: ServerResponse): void {
  const all = sessionJobs(state, req);
  const log = state.conversations.logOf(req.params.sessionId);
  const after = cursorParam(req, "after");
  const before = cursorParam(req, "before");
  const beforeJobId = req.url.searchParams.get("beforeJobId");
  const newest = log.events.at(-1)?.cursor ?? 0;
  let jobs = all.slice(-SYNC_JOBS_PAGE);
  let events: EventRecord[];
  const extra: Record<string, unknown> = {};

  if (after !== null) {
    const pending = log.events.filter((event) => event.cursor > after);
    events = pending.slice(0, SYNC_AFTER_PAGE);
    extra.hasMore = pending.length > events.length;
    extra.latestCursor = events.at(-1)?.cursor ?? after;
  } else if (before !== null) {
    const older = log.events.filter((event) => event.cursor < before);
    events = older.slice(-SYNC_EVENTS_PAGE);
    jobs = [];
    extra.hasEarlier = older.length > events.length;
    extra.earliestCursor = events[0]?.cursor ?? 0;
  } else {
    if (beforeJobId !== null) {
      const at = all.findIndex((job) => job.id === beforeJobId);
      if (at < 0) throw new HttpError(400, "This task is not in the conversation.", "invalid_cursor");
      jobs = all.slice(Math.max(0, at - SYNC_JOBS_PAGE), at);
    }
    const ids = new Set(jobs.map((job) => job.id));
    const held = log.events.filter((event) => ids.has(event.jobId));
    events = held.slice(-SYNC_EVENTS_PAGE);
    const first = all.indexOf(jobs[0]);
    extra.hasEarlierJobs = first > 0;
    extra.oldestJobId = jobs[0]?.id ?? "";
    extra.hasEarlier = held.length > events.length;
    extra.earliestCursor = events[0]?.cursor ?? 0;
    if (beforeJobId === null) extra.latestCursor = newest;
  }

  const latest = all.at(-1) as Job;
  sendJson(res, 200, {
    session: { id: req.params.sessionId, title: all[0].title, harnessId: latest.harnessId },
    jobs: jobs.map((job) => wireJob(state, job, all.indexOf(job))),
    events: events.map(wireEvent),
    planEvents: latestPlans(log.events, new Set(jobs.map((job) => job.id))).map(wireEvent),
    ...extra,
  });
}

/** A workspace-relative path, or an error for anything that could leave the workspace. */
function workspacePath(text: string | null, folder: boolean): string {
  const path = (text ?? "").replace(/^\/workspace\//, "").replace(/^\.\//, "");
  if (folder && (path === "." || path === "")) return "";
  if (path === "" || path.startsWith("/") || /[\\\u0000-\u001f]/.test(path)) {
    throw new HttpError(400, "This path is not in the workspace.", "invalid_path");
  }
  if (path.split("/").some((segment) => segment === "" || segment === "." || segment === "..")) {
    throw new HttpError(400, "This path is not in the workspace.", "invalid_path");
  }
  return path;
}

function listFiles(state: CloudState, req: Request, res: ServerResponse): void {
  sessionJobs(state, req);
  const folder = workspacePath(req.url.searchParams.get("path"), true);
  const prefix = folder === "" ? "" : `${folder}/`;
  const entries = new Map<string, Record<string, unknown>>();
  for (const file of state.conversations.logOf(req.params.sessionId).files.values()) {
    if (!file.path.startsWith(prefix)) continue;
    const rest = file.path.slice(prefix.length);
    const slash = rest.indexOf("/");
    if (slash >= 0) {
      const path = prefix + rest.slice(0, slash);
      entries.set(path, { path, name: rest.slice(0, slash), kind: "directory" });
    } else {
      entries.set(file.path, { path: file.path, name: rest, kind: "file", mediaType: file.mediaType, sizeBytes: file.sizeBytes });
    }
  }
  const sorted = [...entries.values()].sort((a, b) =>
    a.kind === b.kind ? String(a.path).localeCompare(String(b.path)) : a.kind === "directory" ? -1 : 1,
  );
  sendJson(res, 200, { entries: sorted });
}

function drained(res: ServerResponse): Promise<void> {
  return new Promise((resolve) => {
    const done = () => {
      res.off("drain", done);
      res.off("close", done);
      resolve();
    };
    res.on("drain", done);
    res.on("close", done);
  });
}

async function fileContent(state: CloudState, req: Request, res: ServerResponse): Promise<void> {
  sessionJobs(state, req);
  const path = workspacePath(req.url.searchParams.get("path"), false);
  const file = state.conversations.logOf(req.params.sessionId).files.get(path);
  if (!file) throw new HttpError(404, "This file is not in the workspace.", "file_not_found");
  const headers: Record<string, string> = {
    "content-type": file.mediaType,
    "content-length": String(file.sizeBytes),
    "cache-control": "no-store",
  };
  if (req.url.searchParams.get("download") === "1") {
    headers["content-disposition"] = `attachment; filename="${path.slice(path.lastIndexOf("/") + 1).replace(/["\\]/g, "_")}"`;
  }
  res.writeHead(200, headers);
  for await (const chunk of file.read()) {
    if (res.destroyed) return;
    if (!res.write(chunk)) await drained(res);
  }
  res.end();
}

export function registerConversation(router: Router, state: CloudState): void {
  router.get("/api/coordinator/sessions/:sessionId/sync", (req, res) => sync(state, req, res));
  router.get("/api/coordinator/sessions/:sessionId/files", (req, res) => listFiles(state, req, res));
  router.get("/api/coordinator/sessions/:sessionId/files/content", (req, res) => fileContent(state, req, res));
  router.post("/api/coordinator/jobs/:jobId/stop", (req, res) => {
    const account = requireSession(state, req).accountId;
    const job = state.jobsOf(account).find((candidate) => candidate.id === req.params.jobId);
    if (!job) throw new HttpError(404, "This task was not found.", "job_not_found");
    requestStop(state, job);
    sendJson(res, 200, {});
  });
}
