import { act, fireEvent, screen } from "@testing-library/react";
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
