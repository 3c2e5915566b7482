import { act, fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush } from "../auth/testing";
import { createFakeNative, hangingReply, heldReply, type FakeHttp } from "../test/fakeNative";
import { ProfileEditor } from "./ProfileEditor";
import { business, renderSignedIn } from "./testing";


const GET = "/api/coordinator/business-context";
const SAVE = "/api/coordinator/business-context/revisions";
let http: FakeHttp;

beforeEach(() => {
  http = createFakeNative().http;
});

async function edit(initial = { contentMd: "# Acme", revisionId: "rev_1" as string | null }) {
  await renderSignedIn((client) => <ProfileEditor client={client} initial={initial} kind="business" title="Business Profile" />);
  return screen.getByRole("textbox", { name: "Business Profile Markdown" });
}

async function type(box: HTMLElement, text: string) {
  fireEvent.change(box, { target: { value: text } });
  await act(() => flush(2));
}

async function save() {
  fireEvent.click(screen.getByRole("button", { name: "Save Business Profile" }));
  await act(() => flush());
}

const saves = () => http.calls.filter((call) => call.path === SAVE).map((call) => call.body);

describe("ProfileEditor", () => {
  it("previews the draft as Markdown, with raw HTML shown as text", async () => {
    const box = await edit();
    await type(box, "# Offer\n\n<b>bold</b> and **strong**");
    const preview = screen.getByRole("region", { name: "What Corvanta will read" });
    expect(within(preview).getByRole("heading", { name: "Offer" })).toBeInTheDocument();
    expect(preview).toHaveTextContent("<b>bold</b> and strong");
    expect(preview.querySelector("b")).toBeNull();
  });

  it("saves the draft on the saved revision and says so until the next edit", async () => {
    http.on("POST", SAVE, { status: 200, body: business("# Acme 2", "rev_2") });
    const box = await edit();
    await type(box, "# Acme 2");
    await save();
    expect(saves()).toEqual([{ contentMd: "# Acme 2", expectedRevisionId: "rev_1" }]);
    expect(screen.getByRole("status")).toHaveTextContent("Saved. New agent work will use this version.");
    await type(box, "# Acme 3");
    expect(screen.queryByRole("status")).toBeNull();
    await save();
    expect(saves()[1]).toEqual({ contentMd: "# Acme 3", expectedRevisionId: "rev_2" });
  });

  it("keeps what was typed during a save, and does not call it saved", async () => {
    const reply = heldReply();
    http.on("POST", SAVE, reply.reply);
    const box = await edit();
    await type(box, "# Acme 2");
    await save();
    await type(box, "# Acme 2, and more");
    reply.send(200, business("# Acme 2", "rev_2"));
    await act(() => flush());
    expect(box).toHaveValue("# Acme 2, and more");
    expect(screen.queryByRole("status")).toBeNull();
    http.on("POST", SAVE, { status: 200, body: business("# Acme 2, and more", "rev_3") });
    await save();
    expect(saves()[1]).toEqual({ contentMd: "# Acme 2, and more", expectedRevisionId: "rev_2" });
  });

  it("saves a profile never saved with a null expected revision", async () => {
    http.on("POST", SAVE, { status: 200, body: business("hi", "rev_1") });
    const box = await edit({ contentMd: "", revisionId: null });
    await type(box, "hi");
    await save();
    expect(saves()).toEqual([{ contentMd: "hi", expectedRevisionId: null }]);
  });

  it.each([[""], ["   \n\t "]])("cannot save the blank draft %j", async (text) => {
    const box = await edit();
    await type(box, text);
    expect(screen.getByRole("button", { name: "Save Business Profile" })).toBeDisabled();
    fireEvent.submit(box.closest("form")!);
    await act(() => flush());
    expect(saves()).toEqual([]);
  });

  it("shows a failure and keeps draft and base for the retry", async () => {
    http.on("POST", SAVE, { status: 500, body: { error: "Storage is down." } });
    const box = await edit();
    await type(box, "mine");
    await save();
    expect(screen.getByRole("alert")).toHaveTextContent("Storage is down.");
    expect(box).toHaveValue("mine");
    http.on("POST", SAVE, hangingReply);
    fireEvent.click(screen.getByRole("button", { name: "Save Business Profile" }));
    expect(screen.getByRole("button", { name: "Saving…" })).toBeDisabled();
    await act(() => flush());
    expect(saves()[1]).toEqual({ contentMd: "mine", expectedRevisionId: "rev_1" });
  });
});

describe("a save refused as stale", () => {
  beforeEach(() => {
    http.on("POST", SAVE, { status: 409, body: { error: "changed", code: "revision_conflict" } });
    http.on("GET", GET, { status: 200, body: business("# Theirs", "rev_9") });
  });

  async function conflict() {
    const box = await edit();
    await type(box, "# Mine");
    await save();
    const panel = screen.getByRole("alert");
    expect(panel).toHaveTextContent("This profile changed elsewhere");
    expect(panel).toHaveTextContent("Your draft is preserved. Compare it with the latest saved version before saving.");
    expect(within(panel).getByRole("heading", { name: "Theirs" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Save Business Profile" })).toBeDisabled();
    return box;
  }

  it("keeps the draft and bases the next save on the latest revision", async () => {
    const box = await conflict();
    fireEvent.click(screen.getByRole("button", { name: "Keep my draft" }));
    expect(box).toHaveValue("# Mine");
    expect(screen.queryByRole("alert")).toBeNull();
    http.on("POST", SAVE, { status: 200, body: business("# Mine", "rev_10") });
    await save();
    expect(saves()[1]).toEqual({ contentMd: "# Mine", expectedRevisionId: "rev_9" });
    expect(screen.getByRole("status")).toHaveTextContent("Saved.");
  });

  it("takes the latest version as draft and base", async () => {
    const box = await conflict();
    fireEvent.click(screen.getByRole("button", { name: "Use latest version" }));
    expect(box).toHaveValue("# Theirs");
    http.on("POST", SAVE, { status: 200, body: business("# Theirs!", "rev_10") });
    await type(box, "# Theirs!");
    await save();
    expect(saves()[1]).toEqual({ contentMd: "# Theirs!", expectedRevisionId: "rev_9" });
  });

  it("reports a failed re-read as a save failure, draft kept", async () => {
    http.on("GET", GET, { status: 503, body: {} });
    const box = await edit();
    await type(box, "# Mine");
    await save();
    expect(screen.getByRole("alert")).toHaveTextContent("The request could not be completed.");
    expect(box).toHaveValue("# Mine");
  });
});
