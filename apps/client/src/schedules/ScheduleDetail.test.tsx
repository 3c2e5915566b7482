import { fireEvent, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { REFRESH_EVENT } from "../navigation/links/router";
import { createFakeNative, type HttpCall, type FakeHttp } from "../test/fakeNative";
import { pendingRunKey } from "./pendingRun";
import { readHistory, type HistoryPage } from "./records";
import { ScheduleDetail } from "./ScheduleDetail";
import { ACCOUNT, API, ORIGIN, clock, clockRecord, github, occurrence, renderSignedIn, settle } from "./testing";


let http: FakeHttp;
beforeEach(() => {
  http = createFakeNative().http;
});
afterEach(() => sessionStorage.clear());

const KEY = pendingRunKey(ORIGIN, ACCOUNT, "sch_1");
const RUN = `${API}/schedules/sch_1/run`;
const empty: HistoryPage = { occurrences: [] };
const runs = () => http.calls.filter((call) => call.path === RUN);
const button = (name: string) => screen.getByRole("button", { name });

async function show(schedule = clock(), history: HistoryPage = empty) {
  await renderSignedIn((client) => <ScheduleDetail client={client} initial={schedule} initialHistory={history} />);
}

async function click(name: string) {
  fireEvent.click(button(name));
  await settle();
}

describe("run now", () => {
  const unknown: Array<[string, (call: HttpCall) => Response | Promise<Response>]> = [
    ["no status", () => Promise.reject(new Error("Network is down."))],
    ["503", () => new Response(JSON.stringify({ error: "Busy." }), { status: 503 })],
    ["401", () => new Response(JSON.stringify({ error: "Signed out." }), { status: 401 })],
    ["403", () => new Response(JSON.stringify({ error: "Refused." }), { status: 403 })],
  ];

  it.each(unknown)("keeps the run after a failure with %s and retries it with the same key and revision", async (_, reply) => {
    http.on("POST", RUN, reply);
    await show();
    await click("Run now");
    expect(button("Retry confirming this run")).toBeEnabled();
    expect(screen.getByText(/The manual run response was interrupted\./)).toHaveTextContent(
      "The manual run response was interrupted. Retry uses the same request identity. Review history before leaving this page.",
    );
    expect(button("Edit")).toBeDisabled();
    expect(button("Pause")).toBeDisabled();
    expect(button("Archive")).toBeDisabled();
    expect(JSON.parse(sessionStorage.getItem(KEY)!)).toEqual(runs()[0].body);

    http.on("POST", RUN, { status: 200, body: { occurrence: occurrence("occ_1", { triggerType: "manual" }), replayed: true } });
    await click("Retry confirming this run");
    expect(runs()).toHaveLength(2);
    expect(runs()[1].body).toEqual(runs()[0].body);
    expect(runs()[0].body).toMatchObject({ revision: 3, idempotencyKey: expect.stringMatching(/^[0-9a-f-]{36}$/) });
    expect(screen.getByRole("status")).toHaveTextContent("The existing manual run was recovered.");
    expect(button("Run now")).toBeEnabled();
    expect(sessionStorage.getItem(KEY)).toBeNull();
  });

  it.each([
    [400, "invalid_idempotency_key"],
    [404, "schedule_not_found"],
    [409, "schedule_overlap_active"],
  ])("drops the run after a %i and sends a new key next time", async (status, code) => {
    http.on("POST", RUN, { status, body: { error: "No.", code } });
    await show();
    await click("Run now");
    expect(button("Run now")).toBeEnabled();
    expect(screen.queryByText(/was interrupted/)).toBeNull();
    expect(sessionStorage.getItem(KEY)).toBeNull();
    await click("Run now");
    expect(runs()[1].body).not.toEqual(runs()[0].body);
  });

  it("reloads the schedule after a revision conflict, so the next run uses the new revision", async () => {
    http.on("POST", RUN, { status: 409, body: { error: "Changed.", code: "schedule_revision_conflict" } });
    http.on("GET", `${API}/schedules/sch_1`, { status: 200, body: { schedule: clockRecord({ revision: 4 }) } });
    await show();
    await click("Run now");
    expect(screen.getByRole("alert")).toHaveTextContent(
      "This schedule changed elsewhere. Reload its latest version, review your draft, and try again.",
    );
    expect(screen.getByText("4")).toBeInTheDocument();
    await click("Run now");
    expect(runs()[1].body).toMatchObject({ revision: 4 });
  });

  it("puts the accepted run on top of the history in place of the same occurrence", async () => {
    const history = readHistory({ occurrences: [occurrence("occ_1", { runStatus: "active" }), occurrence("occ_0")] });
    http.on("POST", RUN, { status: 200, body: { occurrence: occurrence("occ_1", { runStatus: "succeeded" }), replayed: false } });
    await show(clock(), history);
    await click("Run now");
    expect(screen.getByRole("status")).toHaveTextContent("Manual run accepted. Its task outcome appears separately from delivery.");
    const rows = screen.getAllByRole("listitem");
    expect(rows).toHaveLength(2);
    expect(within(rows[0]).getByRole("link", { name: "Open result" })).toHaveAttribute("href", "#/tasks/ses_dedicated?job=job_occ_1");
  });

  it.each([
    [{ revision: 2, idempotencyKey: "key-1" }, true],
    [{ revision: "2", idempotencyKey: "key-1" }, false],
    [{ revision: 2 }, false],
    ["not json", false],
  ])("restores %j from session storage: %s", async (stored, restored) => {
    sessionStorage.setItem(KEY, typeof stored === "string" ? stored : JSON.stringify(stored));
    http.on("POST", RUN, { status: 200, body: { occurrence: occurrence("occ_9"), replayed: true } });
    await show();
    if (!restored) {
      expect(button("Run now")).toBeEnabled();
      return;
    }
    expect(screen.getByText(/was interrupted/)).toBeInTheDocument();
    await click("Retry confirming this run");
    expect(runs()[0].body).toEqual(stored);
  });
});

describe("status changes", () => {
  it("pauses with the shown revision, then reloads and says so", async () => {
    http.on("PATCH", `${API}/schedules/sch_1`, { status: 200, body: {} });
    http.on("GET", `${API}/schedules/sch_1`, { status: 200, body: { schedule: clockRecord({ status: "disabled", revision: 4 }) } });
    await show();
    await click("Pause");
    expect(http.calls[0].body).toEqual({ revision: 3, status: "disabled" });
    expect(screen.getByRole("status")).toHaveTextContent("Paused.");
    expect(button("Resume")).toBeEnabled();
    expect(screen.getByText("No automatic run while paused or archived")).toBeInTheDocument();
  });

  it("reloads the schedule after a conflict and shows the conflict text", async () => {
    http.on("PATCH", `${API}/schedules/sch_1`, { status: 409, body: { error: "x", code: "schedule_revision_conflict" } });
    http.on("GET", `${API}/schedules/sch_1`, { status: 200, body: { schedule: clockRecord({ revision: 5 }) } });
    await show();
    await click("Pause");
    expect(screen.getByRole("alert")).toHaveTextContent("This schedule changed elsewhere.");
    expect(screen.getByText("5")).toBeInTheDocument();
  });

  it("applies a pause whose reload fails, and sends no change with the old revision until one loads", async () => {
    http.on("PATCH", `${API}/schedules/sch_1`, { status: 200, body: {} });
    http.on("GET", `${API}/schedules/sch_1`, { status: 503, body: { error: "Busy." } });
    await show();
    await click("Pause");
    expect(screen.getByRole("status")).toHaveTextContent("Paused.");
    for (const name of ["Edit", "Resume", "Archive", "Run now"]) expect(button(name)).toBeDisabled();

    http.on("GET", `${API}/schedules/sch_1`, { status: 200, body: { schedule: clockRecord({ status: "disabled", revision: 4 }) } });
    http.on("GET", `${API}/schedules/sch_1/occurrences?limit=40`, { status: 200, body: { occurrences: [] } });
    await click("Refresh");
    await click("Resume");
    expect(http.calls.filter((call) => call.method === "PATCH").map((call) => call.body)).toEqual([
      { revision: 3, status: "disabled" },
      { revision: 4, status: "enabled" },
    ]);
  });

  it("archives through the confirmation, which Escape closes", async () => {
    http.on("PATCH", `${API}/schedules/sch_1`, { status: 200, body: {} });
    http.on("GET", `${API}/schedules/sch_1`, { status: 200, body: { schedule: clockRecord({ status: "archived" }) } });
    await show();
    await click("Archive");
    expect(screen.getByRole("dialog", { name: "Archive schedule?" })).toHaveTextContent(
      "This will stop future runs and retain the schedule's run history.",
    );
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    await click("Archive");
    await click("Confirm archive");
    expect(http.calls[0].body).toEqual({ revision: 3, status: "archived" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent("Archived. Run history is retained.");
    expect(screen.queryByRole("button", { name: "Run now" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Edit" })).toBeNull();
  });
});

describe("editing", () => {
  it("closes an edit that was saved though its reload failed, shows the change and reloads before the next one", async () => {
    http.on("PATCH", `${API}/schedules/sch_1`, { status: 200, body: {} });
    http.on("GET", `${API}/schedules/sch_1`, { status: 503, body: { error: "Busy." } });
    http.on("GET", `${API}/schedules/sch_1/occurrences?limit=40`, { status: 200, body: { occurrences: [] } });
    http.on("GET", `${API}/skills`, { status: 200, body: { skills: [] } });
    await show();
    await click("Edit");
    fireEvent.change(within(screen.getByRole("dialog")).getByLabelText("Name"), { target: { value: "Evening brief" } });
    await click("Save changes");
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Evening brief");
    expect(button("Edit")).toBeDisabled();

    http.on("GET", `${API}/schedules/sch_1`, { status: 200, body: { schedule: clockRecord({ name: "Evening brief", revision: 4 }) } });
    await click("Refresh");
    await click("Edit");
    fireEvent.change(within(screen.getByRole("dialog")).getByLabelText("Name"), { target: { value: "Night brief" } });
    await click("Save changes");
    expect(http.calls.filter((call) => call.method === "PATCH").map((call) => call.body)).toEqual([
      { revision: 3, name: "Evening brief" },
      { revision: 4, name: "Night brief" },
    ]);
  });
});

describe("history", () => {
  it("marks every result read, with the plural word for one result, and announces a refresh", async () => {
    http.on("POST", `${API}/schedules/sch_1/read`, { status: 200, body: {} });
    const heard = vi.fn();
    window.addEventListener(REFRESH_EVENT, heard);
    await show(clock({ unreadRunCount: 1 }), readHistory({ occurrences: [occurrence("occ_1", { unread: true })] }));
    expect(screen.getByText("New result")).toBeInTheDocument();
    await click("Mark 1 results read");
    window.removeEventListener(REFRESH_EVENT, heard);
    expect(http.calls[0].body).toEqual({});
    expect(heard).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("New result")).toBeNull();
    expect(screen.queryByRole("button", { name: /results read/ })).toBeNull();
  });

  it("loads older runs by cursor, merging by submission id, and refuses a page that does not advance", async () => {
    const first = readHistory({ occurrences: [occurrence("occ_3"), occurrence("occ_2", { runStatus: "active" })], nextCursor: "c/1" });
    http.on("GET", `${API}/schedules/sch_1/occurrences?limit=40&before=c%2F1`, {
      status: 200,
      body: { occurrences: [occurrence("occ_2", { runStatus: "failed", runError: "Out of credits." }), occurrence("occ_1")], nextCursor: "c2" },
    });
    await show(clock(), first);
    await click("Load older runs");
    const rows = screen.getAllByRole("listitem");
    expect(rows.map((row) => within(row).getByRole("link", { name: /Open/ }).getAttribute("href"))).toEqual([
      "#/tasks/ses_dedicated?job=job_occ_3",
      "#/tasks/ses_dedicated?job=job_occ_2",
      "#/tasks/ses_dedicated?job=job_occ_1",
    ]);
    expect(within(rows[1]).getByText("Task: Out of credits.")).toBeInTheDocument();
    http.on("GET", `${API}/schedules/sch_1/occurrences?limit=40&before=c2`, { status: 200, body: { occurrences: [], nextCursor: "c2" } });
    await click("Load older runs");
    expect(screen.getByRole("alert")).toHaveTextContent("Run history did not advance. Please retry.");
  });

  it.each([
    [clock(), "No runs yet. Use Run now or wait for the next scheduled occurrence."],
    [github(), "No runs yet. A matching GitHub event starts the first run."],
  ])("says how the first run comes: %#", async (schedule, text) => {
    await show(schedule);
    expect(screen.getByText(text)).toBeInTheDocument();
  });
});

describe("facts", () => {
  it("shows a GitHub schedule's rules and its skills by name, or by id when unknown", async () => {
    http.on("GET", `${API}/skills`, { status: 200, body: { skills: [{ id: "sk_1", name: "Code review" }] } });
    await show(github({ skillIds: ["sk_1", "sk_gone"] }));
    expect(screen.getByText("GITHUB TRIGGER")).toBeInTheDocument();
    expect(screen.getByText("One chat per GitHub resource")).toBeInTheDocument();
    expect(screen.getByText(/^pull_request\.opened/)).toHaveTextContent("pull_request.openedauthor is not one of bot");
    expect(screen.getAllByRole("listitem").map((item) => item.textContent)).toEqual(["Code review", "sk_gone"]);
    expect(screen.queryByRole("button", { name: "Run now" })).toBeNull();
  });

  it("shows the next run in the schedule's zone, a link to an existing chat, and the attention line", async () => {
    await show(clock({ targetMode: "existing_chat", sessionId: "ses_mine", skillIds: [], attention: true, consecutiveFailureCount: 4 }));
    expect(screen.getByText(/^Dec 15, 2026, 9:00\sAM \(Europe\/Berlin\)$/)).toBeInTheDocument();
    expect(screen.getByRole("link", { name: "Open schedule chat" })).toHaveAttribute("href", "#/tasks/ses_mine");
    expect(screen.getByText("No skills")).toBeInTheDocument();
    expect(
      screen.getByText("Needs attention after 4 consecutive failed runs. Review the errors below before resuming."),
    ).toBeInTheDocument();
    expect(screen.getByText("Weekdays at 09:00 · Europe/Berlin")).toBeInTheDocument();
  });
});
