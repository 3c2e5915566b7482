import { fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { readDraft } from "../navigation/draft";
import { createFakeNative, hangingReply, jsonReply, type FakeHttp } from "../test/fakeNative";
import { readSchedules } from "./records";
import { CREATE_PROMPT, ScheduleList } from "./ScheduleList";
import { API, clockRecord, githubRecord, occurrence, renderSignedIn, settle } from "./testing";


let http: FakeHttp;
beforeEach(() => {
  http = createFakeNative().http;
});

const records = [
  clockRecord({ id: "a", unreadRunCount: 2, attention: true, consecutiveFailureCount: 3 }),
  githubRecord({ id: "b", name: null, unreadRunCount: 1 }),
  clockRecord({ id: "c", name: "Weekly digest", status: "disabled" }),
  clockRecord({ id: "d", status: "archived" }),
  clockRecord({ id: "e", recurrence: { kind: "interval", minutes: 90 }, timezone: "UTC", nextDueAt: "" }),
  clockRecord({ id: "f", status: "disabled" }),
];
const show = (list = records) => renderSignedIn((client) => <ScheduleList client={client} initial={readSchedules({ schedules: list })} />);
const tab = (name: RegExp | string) => screen.getByRole("button", { name });

describe("ScheduleList", () => {
  it("counts schedules per status tab and unread results on the runs tab", async () => {
    await show();
    const tabs = within(screen.getByRole("navigation", { name: "Schedule views" })).getAllByRole("button");
    expect(tabs.map((button) => button.textContent)).toEqual(["Active (3)", "Paused (2)", "Archived (1)", "Recent runs · 3 unread"]);
    expect(tabs[0]).toHaveAttribute("aria-pressed", "true");
    expect(screen.getByRole("link", { name: "Create with Corvanta" })).toHaveAttribute("href", `#/?prompt=${encodeURIComponent(CREATE_PROMPT)}`);
    fireEvent.click(screen.getByRole("link", { name: "Create with Corvanta" }));
    expect(readDraft()).toBe(CREATE_PROMPT);
  });

  it("shows each active schedule's card with its next run, GitHub wait, unread and attention lines", async () => {
    await show();
    const cards = screen.getAllByRole("article");
    expect(cards).toHaveLength(3);
    expect(cards[0]).toHaveTextContent("Morning brief");
    expect(cards[0]).toHaveTextContent(/Next Dec 15, 2026, 9:00\sAM \(Europe\/Berlin\)/);
    expect(cards[0]).toHaveTextContent("2 unread results");
    expect(within(cards[0]).getByText("Needs attention · 3 consecutive failed runs")).toBeInTheDocument();
    expect(within(cards[0]).getByRole("link", { name: "Manage schedule" })).toHaveAttribute("href", "#/scheduled/a");
    expect(cards[1]).toHaveTextContent("Untitled schedule");
    expect(cards[1]).toHaveTextContent("acme/web · pull_request.opened");
    expect(cards[1]).toHaveTextContent("Waiting for a matching GitHub event");
    expect(cards[1]).toHaveTextContent("1 unread result");
    expect(cards[2]).toHaveTextContent("Every 90 minutes · UTC");
    fireEvent.click(tab("Paused (2)"));
    expect(screen.getAllByRole("article")[0]).toHaveTextContent("Weekly digest");
    expect(screen.getAllByRole("article")[0]).toHaveTextContent("Paused");
  });

  it("says so when a status has no schedule", async () => {
    await show([records[0]]);
    fireEvent.click(tab("Archived (0)"));
    expect(screen.getByText("No archived schedules.")).toBeInTheDocument();
  });

  it("loads the recent runs four schedules at a time and lists them newest first", async () => {
    const list = Array.from({ length: 5 }, (_, i) => clockRecord({ id: `s${i}`, name: `Schedule ${i}` }));
    const answers: Array<() => void> = [];
    for (const [i] of list.entries()) {
      http.on("GET", `${API}/schedules/s${i}/occurrences?limit=5`, () => {
        const at = `2026-12-1${i}T08:00:00.000Z`;
        return new Promise((resolve) => answers.push(() => resolve(jsonReply(200, { occurrences: [occurrence(`o${i}`, { nominalAt: at })] }))));
      });
    }
    await show(list);
    fireEvent.click(tab("Recent runs"));
    await settle();
    expect(http.calls.map((call) => call.path)).toEqual([0, 1, 2, 3].map((i) => `${API}/schedules/s${i}/occurrences?limit=5`));
    expect(tab("Loading…")).toBeDisabled();
    answers.splice(0).forEach((answer) => answer());
    await settle();
    expect(http.calls).toHaveLength(5);
    answers.splice(0).forEach((answer) => answer());
    await settle();
    expect(screen.getByText("The latest five runs from each schedule. Open a schedule for its complete, paginated history.")).toBeInTheDocument();
    const names = screen.getAllByRole("listitem").map((row) => within(row).getAllByRole("link")[0].textContent);
    expect(names).toEqual(["Schedule 4", "Schedule 3", "Schedule 2", "Schedule 1", "Schedule 0"]);
    expect(screen.getAllByRole("listitem")[0]).toHaveTextContent(/Scheduled run · Dec 14, 2026, 9:00\sAM \(Europe\/Berlin\)/);
  });

  it("shows a failed run load once, without retrying on its own; switching tabs cancels a load", async () => {
    http.on("GET", `${API}/schedules/a/occurrences?limit=5`, { status: 503, body: { error: "x", code: "maintenance" } });
    await show([records[0]]);
    fireEvent.click(tab("Recent runs · 2 unread"));
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent("Schedule execution is temporarily unavailable. Try again in a few minutes. Retry");
    expect(http.calls).toHaveLength(1);
    expect(screen.queryByText("No runs yet.")).toBeNull();

    http.on("GET", `${API}/schedules`, hangingReply);
    fireEvent.click(tab("Refresh"));
    await settle();
    const refresh = http.calls.at(-1)!;
    fireEvent.click(tab("Active (1)"));
    expect(refresh.signal?.aborted).toBe(true);
    expect(tab("Refresh")).toBeEnabled();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("refreshes the list, forgetting loaded runs, and offers a retry after a failure", async () => {
    http.on("GET", `${API}/schedules/a/occurrences?limit=5`, { status: 200, body: { occurrences: [] } });
    await show([records[0]]);
    fireEvent.click(tab("Recent runs · 2 unread"));
    await settle();
    expect(screen.getByText("No runs yet.")).toBeInTheDocument();
    http.on("GET", `${API}/schedules`, { status: 500, body: { error: "Cloud is down." } });
    await fireEvent.click(tab("Refresh"));
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent("Cloud is down. Retry");
    http.on("GET", `${API}/schedules`, { status: 200, body: { schedules: [clockRecord({ id: "a", unreadRunCount: 0 })] } });
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: "Retry" }));
    await settle();
    expect(tab("Recent runs")).toBeInTheDocument();
    expect(http.calls.filter((call) => call.path.endsWith("limit=5"))).toHaveLength(2);
  });

  it("opens the editor for a new schedule", async () => {
    http.on("GET", `${API}/skills`, { status: 200, body: { skills: [] } });
    await show();
    fireEvent.click(tab("Create manually"));
    await settle();
    expect(screen.getByRole("dialog", { name: "Create schedule" })).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
