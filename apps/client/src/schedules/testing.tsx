// Shared set-up of the schedule tests: a signed-in client over the fake HTTP service, and records.
import { act, render } from "@testing-library/react";
import type { ReactNode } from "react";
import { vi } from "vitest";
import { AuthContext } from "../auth/context";
import { flush } from "../auth/testing";
import type { AuthValue } from "../auth/types";
import { CloudClient } from "../cloud/CloudClient";
import { readSchedule, type Schedule } from "./records";

export const ORIGIN = "http://127.0.0.1:8787";
export const ACCOUNT = "acct_1";
export const API = "/api/coordinator";

export function signedIn(): AuthValue {
  const client = new CloudClient(ORIGIN, "t", vi.fn());
  const session = { token: "t", account: { id: ACCOUNT }, expires: Date.now() + 60_000 };
  return { session, client, browser: null, computer: null, busy: false, waitingForBrowser: false, error: "", signIn: vi.fn(), signOut: vi.fn(), cancel: vi.fn() };
}

/** Renders what the session's client is handed to, inside that session. */
export async function renderSignedIn(ui: (client: CloudClient) => ReactNode) {
  const value = signedIn();
  const view = render(<AuthContext.Provider value={value}>{ui(value.client!)}</AuthContext.Provider>);
  await act(() => flush());
  return view;
}

export const settle = () => act(() => flush());

export function clockRecord(fields: Record<string, unknown> = {}) {
  return {
    id: "sch_1",
    kind: "schedule",
    name: "Morning brief",
    prompt: "Summarise overnight sign-ups.",
    status: "enabled",
    revision: 3,
    skillIds: null,
    unreadRunCount: 0,
    attention: false,
    consecutiveFailureCount: 0,
    recurrence: { kind: "cron", expression: "0 9 * * MON-FRI" },
    timezone: "Europe/Berlin",
    nextDueAt: "2026-12-15T08:00:00.000Z",
    targetMode: "new_chat",
    sessionId: "ses_dedicated",
    ...fields,
  };
}

export function githubRecord(fields: Record<string, unknown> = {}) {
  return {
    id: "sch_gh",
    kind: "github",
    name: "PR review",
    prompt: "Review the pull request.",
    status: "enabled",
    revision: 1,
    skillIds: null,
    unreadRunCount: 0,
    trigger: {
      kind: "github",
      connectorId: "conn_1",
      repository: "acme/web",
      rules: [{ event: "pull_request.opened", conditions: [{ field: "author", operator: "is_not_one_of", values: ["bot"] }] }],
    },
    ...fields,
  };
}

export const clock = (fields: Record<string, unknown> = {}): Schedule => readSchedule(clockRecord(fields));
export const github = (fields: Record<string, unknown> = {}): Schedule => readSchedule(githubRecord(fields));

export function occurrence(id: string, fields: Record<string, unknown> = {}) {
  return {
    submissionId: id,
    triggerType: "schedule",
    nominalAt: "2026-12-14T08:00:00.000Z",
    status: "delivered",
    runStatus: "succeeded",
    unread: false,
    jobId: `job_${id}`,
    sessionId: "ses_dedicated",
    ...fields,
  };
}
