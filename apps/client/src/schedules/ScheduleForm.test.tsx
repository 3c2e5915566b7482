import { fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { REFRESH_EVENT } from "../navigation/links/router";
import { createFakeNative, type FakeHttp } from "../test/fakeNative";
import type { Schedule } from "./records";
import { ScheduleForm } from "./ScheduleForm";
import { API, clock, clockRecord, github, renderSignedIn, settle } from "./testing";


let http: FakeHttp;
beforeEach(() => {
  http = createFakeNative().http;
  http.on("GET", `${API}/skills`, {
    status: 200,
    body: {
      skills: [
        { id: "sk_1", name: "Market research", status: "ready", source: "platform" },
        { id: "sk_2", name: "Brand voice", status: "disabled", source: "upload" },
        { id: "sk_3", name: "Draft", status: "draft", source: "upload" },
      ],
    },
  });
  http.on("GET", `${API}/connectors/github/repos`, { status: 200, body: { repositories: [{ connectorId: "conn_1", fullName: "acme/web" }] } });
});

const sent = (method: string) => http.calls.filter((call) => call.method === method);
const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const type = (name: string, value: string) => fireEvent.change(field(name), { target: { value } });

async function open(schedule?: Schedule) {
  const onClose = vi.fn();
  const onSaved = vi.fn();
  await renderSignedIn((client) => <ScheduleForm client={client} schedule={schedule} onClose={onClose} onSaved={onSaved} />);
  return { onClose, onSaved };
}

async function submit(name: string) {
  fireEvent.click(screen.getByRole("button", { name }));
  await settle();
}

describe("editing", () => {
  it("closes without a request when nothing changed", async () => {
    const { onClose, onSaved } = await open(clock());
    expect(screen.getByRole("dialog", { name: "Edit schedule" })).toBeInTheDocument();
    expect(field("Name")).toHaveFocus();
    await submit("Save changes");
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSaved).not.toHaveBeenCalled();
    expect(sent("PATCH")).toHaveLength(0);
  });

  it("sends only the changed name with the revision, then hands over the saved schedule", async () => {
    http.on("PATCH", `${API}/schedules/sch_1`, { status: 200, body: {} });
    http.on("GET", `${API}/schedules/sch_1`, { status: 200, body: { schedule: clockRecord({ name: "Evening brief", revision: 4 }) } });
    const { onSaved } = await open(clock());
    type("Name", "Evening brief");
    await submit("Save changes");
    expect(sent("PATCH")[0].body).toEqual({ revision: 3, name: "Evening brief" });
    expect(onSaved).toHaveBeenCalledWith(expect.objectContaining({ name: "Evening brief", revision: 4 }));
  });

  it("shows a conflict for review; keeping the draft saves against the new revision, discarding takes the latest", async () => {
    http.on("PATCH", `${API}/schedules/sch_1`, { status: 409, body: { error: "x", code: "schedule_revision_conflict" } });
    http.on("GET", `${API}/schedules/sch_1`, {
      status: 200,
      body: { schedule: clockRecord({ name: "Their name", revision: 7, status: "disabled", skillIds: ["sk_1"] }) },
    });
    const { onSaved } = await open(clock());
    type("Prompt", "My new prompt");
    await submit("Save changes");
    const review = screen.getByRole("region", { name: "Review the latest saved version" });
    expect(review).toHaveTextContent("Your draft is preserved. The saved schedule is revision 7.");
    expect(review).toHaveTextContent("Their name · Paused");
    expect(review).toHaveTextContent("Chat: Dedicated schedule chat");
    expect(review).toHaveTextContent("Skills: Market research");
    expect(screen.getByRole("alert")).toHaveTextContent("This schedule changed elsewhere.");
    expect(field("Prompt")).toBeDisabled();
    expect(field("Prompt").value).toBe("My new prompt");
    expect(screen.getByRole("button", { name: "Save changes" })).toBeDisabled();

    fireEvent.click(within(review).getByRole("button", { name: "Discard draft and use latest" }));
    expect(onSaved).toHaveBeenCalledWith(expect.objectContaining({ revision: 7, name: "Their name" }));

    fireEvent.click(within(review).getByRole("button", { name: "Keep my changes against this revision" }));
    expect(screen.queryByRole("region", { name: "Review the latest saved version" })).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    http.on("PATCH", `${API}/schedules/sch_1`, { status: 200, body: {} });
    await submit("Save changes");
    expect(sent("PATCH")[1].body).toEqual({ revision: 7, prompt: "My new prompt" });
  });
});

describe("creating", () => {
  async function fillNew() {
    const opened = await open();
    type("Name", "Morning brief");
    type("Prompt", "Summarise sign-ups.");
    type("Time zone", "UTC");
    return opened;
  }

  it("blocks a second save after a creation whose outcome is unknown", async () => {
    http.on("POST", `${API}/schedules`, () => Promise.reject(new Error("Network is down.")));
    const { onClose } = await fillNew();
    await submit("Create schedule");
    expect(screen.getByText("Creation could not be confirmed.")).toBeInTheDocument();
    expect(screen.getByText("Network is down.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Create schedule" })).toBeDisabled();
    fireEvent.submit(screen.getByRole("button", { name: "Create schedule" }).closest("form")!);
    await settle();
    expect(sent("POST")).toHaveLength(1);
    const heard = vi.fn();
    window.addEventListener(REFRESH_EVENT, heard);
    fireEvent.click(screen.getByRole("button", { name: "Check Scheduled before creating again" }));
    window.removeEventListener(REFRESH_EVENT, heard);
    expect(onClose).toHaveBeenCalled();
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it("lets the user try again after a refused creation, and opens the created schedule", async () => {
    http.on("POST", `${API}/schedules`, { status: 403, body: { error: "Limit.", code: "active_schedule_limit_exceeded" } });
    const { onSaved } = await fillNew();
    await submit("Create schedule");
    expect(screen.getByRole("alert")).toHaveTextContent("Your plan’s active schedule limit has been reached.");
    http.on("POST", `${API}/schedules`, { status: 201, body: { schedule: clockRecord({ id: "sch_new" }) } });
    await submit("Create schedule");
    expect(sent("POST")[1].body).toEqual({
      name: "Morning brief",
      prompt: "Summarise sign-ups.",
      recurrence: { kind: "interval", minutes: 60 },
      timezone: "UTC",
      targetMode: "new_chat",
    });
    expect(window.location.hash).toBe("#/scheduled/sch_new");
    expect(onSaved).toHaveBeenCalledWith(expect.objectContaining({ id: "sch_new" }));
  });

  it("refuses a GitHub schedule without a repository before any request, then saves its rules", async () => {
    await fillNew();
    fireEvent.click(screen.getByRole("radio", { name: /GitHub event/ }));
    await settle();
    await submit("Create schedule");
    expect(screen.getByRole("alert")).toHaveTextContent("Choose a connected GitHub repository.");
    expect(sent("POST")).toHaveLength(0);

    fireEvent.change(field("Connected repository"), { target: { value: "conn_1:acme/web" } });
    fireEvent.click(screen.getByRole("button", { name: "Add filter" }));
    type("Usernames", " Alice, BOB,, alice ");
    expect(field("Usernames").value).toBe(" Alice, BOB,, alice ");
    fireEvent.change(field("Operator"), { target: { value: "is_not_one_of" } });
    fireEvent.click(screen.getByRole("button", { name: "Add event" }));
    fireEvent.change(screen.getAllByLabelText("GitHub event")[1], { target: { value: "release.published" } });
    http.on("POST", `${API}/schedules`, { status: 201, body: { schedule: { id: "sch_gh" } } });
    await submit("Create schedule");
    expect(sent("POST")[0].body).toMatchObject({
      trigger: {
        kind: "github",
        connectorId: "conn_1",
        repository: "acme/web",
        rules: [
          { event: "pull_request.opened", conditions: [{ field: "author", operator: "is_not_one_of", values: ["alice", "bob"] }] },
          { event: "release.published", conditions: [] },
        ],
      },
    });
  });

  it("offers the local zone first among the suggestions and the account's chats for an existing chat", async () => {
    http.on("GET", `${API}/jobs`, {
      status: 200,
      body: { jobs: [{ sessionId: "ses_a", prompt: "A".repeat(100) }, { sessionId: "ses_a", prompt: "older" }], nextCursor: "n1" },
    });
    http.on("GET", `${API}/jobs?cursor=n1`, { status: 200, body: { jobs: [{ sessionId: "ses_b", prompt: "Second chat" }] } });
    await open();
    const local = new Intl.DateTimeFormat().resolvedOptions().timeZone;
    expect(field("Time zone").value).toBe(local);
    const zones = [...document.querySelectorAll("#schedule-zones option")].map((option) => option.getAttribute("value"));
    expect(zones[0]).toBe("UTC");
    expect(zones.indexOf(local)).toBeLessThanOrEqual(1);
    expect(new Set(zones).size).toBe(zones.length);
    fireEvent.change(field("Chat"), { target: { value: "existing_chat" } });
    await settle();
    await submit("Load older chats");
    const options = within(field("Existing chat") as unknown as HTMLElement).getAllByRole("option");
    expect(options.map((option) => option.textContent)).toEqual(["Choose a chat", "older", "Second chat"]);
  });

  it("chooses skills: ready and disabled ones, and keeps an unavailable chosen id until removed", async () => {
    const { onSaved } = await open(github({ skillIds: ["sk_gone"] }));
    expect(screen.getByText("Only these skills will be available for this schedule.")).toBeInTheDocument();
    expect(screen.getByRole("checkbox", { name: /Unavailable skill · sk_gone/ })).toBeChecked();
    expect(screen.getByRole("checkbox", { name: /Brand voice.*Custom · Disabled for account defaults/ })).not.toBeChecked();
    expect(screen.queryByRole("checkbox", { name: /Draft/ })).toBeNull();
    fireEvent.click(screen.getByRole("checkbox", { name: /Market research.*Built-in/ }));
    fireEvent.click(screen.getByRole("checkbox", { name: /Unavailable skill/ }));
    http.on("PATCH", `${API}/schedules/sch_gh`, { status: 200, body: {} });
    http.on("GET", `${API}/schedules/sch_gh`, { status: 200, body: { schedule: {} } });
    await submit("Save changes");
    expect(sent("PATCH")[0].body).toEqual({ revision: 1, skillIds: ["sk_1"] });
    expect(onSaved).toHaveBeenCalled();
  });
});
