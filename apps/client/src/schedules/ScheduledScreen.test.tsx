import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { REFRESH_EVENT } from "../navigation/links/router";
import { createFakeNative, type FakeHttp } from "../test/fakeNative";
import { ScheduledScreen } from "./ScheduledScreen";
import { API, clockRecord, occurrence, renderSignedIn, settle } from "./testing";


let http: FakeHttp;
beforeEach(() => {
  http = createFakeNative().http;
});

describe("ScheduledScreen", () => {
  it("loads the list, and again on every workspace refresh, keeping what it shows meanwhile", async () => {
    http.on("GET", `${API}/schedules`, { status: 200, body: { schedules: [clockRecord()] } });
    await renderSignedIn((client) => <ScheduledScreen client={client} />);
    expect(screen.getByRole("heading", { level: 1, name: "Scheduled" })).toBeInTheDocument();
    expect(screen.getByText("Morning brief")).toBeInTheDocument();
    http.on("GET", `${API}/schedules`, { status: 200, body: { schedules: [clockRecord({ name: "Renamed" })] } });
    act(() => void window.dispatchEvent(new Event(REFRESH_EVENT)));
    expect(screen.getByText("Morning brief")).toBeInTheDocument();
    await settle();
    expect(screen.getByText("Renamed")).toBeInTheDocument();
    expect(http.calls).toHaveLength(2);
  });

  it("keeps an open edit as it was opened when the page behind it loads the schedule again", async () => {
    http.on("GET", `${API}/schedules/sch_1`, { status: 200, body: { schedule: clockRecord() } });
    http.on("GET", `${API}/schedules/sch_1/occurrences?limit=40`, { status: 200, body: { occurrences: [] } });
    http.on("GET", `${API}/skills`, { status: 200, body: { skills: [] } });
    http.on("PATCH", `${API}/schedules/sch_1`, { status: 409, body: { error: "Changed.", code: "schedule_revision_conflict" } });
    await renderSignedIn((client) => <ScheduledScreen client={client} id="sch_1" />);
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    await settle();
    const dialog = screen.getByRole("dialog", { name: "Edit schedule" });
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "Evening brief" } });
    // Changed elsewhere meanwhile: another prompt, a new revision.
    http.on("GET", `${API}/schedules/sch_1`, { status: 200, body: { schedule: clockRecord({ prompt: "Theirs.", revision: 4 }) } });
    act(() => void window.dispatchEvent(new Event(REFRESH_EVENT)));
    await settle();
    expect(within(dialog).getByLabelText("Name")).toHaveValue("Evening brief");
    expect(within(dialog).getByLabelText("Prompt")).toHaveValue("Summarise overnight sign-ups.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Save changes" }));
    await settle();
    // Only the person's change, against the revision it was made on; the cloud answers with the review.
    expect(http.calls.filter((call) => call.method === "PATCH").map((call) => call.body)).toEqual([{ revision: 3, name: "Evening brief" }]);
    expect(within(dialog).getByText("Review the latest saved version")).toBeInTheDocument();
  });

  it("loads a schedule and its first history page together for the detail", async () => {
    http.on("GET", `${API}/schedules/sch_1`, { status: 200, body: { schedule: clockRecord({ id: undefined }) } });
    http.on("GET", `${API}/schedules/sch_1/occurrences?limit=40`, { status: 200, body: { occurrences: [occurrence("o1", { triggerType: "manual" })] } });
    await renderSignedIn((client) => <ScheduledScreen client={client} id="sch_1" />);
    expect(http.calls.map((call) => call.path).sort()).toEqual([`${API}/schedules/sch_1`, `${API}/schedules/sch_1/occurrences?limit=40`]);
    expect(screen.getByRole("link", { name: "← All schedules" })).toHaveAttribute("href", "#/scheduled");
    expect(screen.getByText("SCHEDULED WORK")).toBeInTheDocument();
    expect(screen.getByText(/^Manual run · /)).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await settle();
    expect(http.calls.slice(2).map((call) => call.path).sort()).toEqual([`${API}/schedules/sch_1`, `${API}/schedules/sch_1/occurrences?limit=40`]);
  });

  it("shows the loading line first, then a failure with its retry", async () => {
    http.on("GET", `${API}/schedules`, () => Promise.reject("offline"));
    await renderSignedIn((client) => <ScheduledScreen client={client} />);
    expect(screen.getByRole("alert")).toHaveTextContent("Could not load schedules.");
    expect(screen.queryByRole("status")).toBeNull();
    http.on("GET", `${API}/schedules`, { status: 200, body: { schedules: [] } });
    fireEvent.click(screen.getByRole("button", { name: "Retry loading schedules" }));
    expect(screen.getByRole("status")).toHaveTextContent("Loading scheduled tasks…");
    await settle();
    expect(screen.getByText("No active schedules.")).toBeInTheDocument();
  });
});
