import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush } from "../auth/testing";
import { createFakeNative, hangingReply, heldReply, type HttpCall, type FakeHttp } from "../test/fakeNative";
import { Composer } from "./Composer";
import { DRAFT_KEY } from "../navigation/draft";
import { agentRoutes, authValue, fakeBrowser, renderWith, signedIn } from "./testing";


let fake: FakeHttp;
const MODELS = [
  { id: "t-big", label: "Big", thinkingLevels: ["low", "medium", "high"], isDefault: true },
  { id: "t-fast", label: "Fast", thinkingLevels: ["fast"] },
];
const accepted = { job: { id: "job_1", sessionId: "ses_1", prompt: "x", status: "queued" } };
const posts = () => fake.calls.filter((call) => call.method === "POST");
const body = (call: HttpCall) => call.body as Record<string, unknown>;

beforeEach(() => {
  fake = createFakeNative().http;
  agentRoutes(fake, MODELS);
  fake.on("POST", "/api/coordinator/jobs", { status: 200, body: accepted });
});
afterEach(() => {
  vi.useRealTimers();
  sessionStorage.clear();
});

const box = () => screen.getByRole("textbox", { name: "Your task" });
const type = (text: string) => fireEvent.change(box(), { target: { value: text } });
async function send() {
  fireEvent.click(screen.getByRole("button", { name: "Send task" }));
  await act(() => flush());
}

describe("Composer, new task", () => {
  it("sends the body in key order, then clears the text and the draft and reports the task", async () => {
    const onAccepted = vi.fn();
    await renderWith(signedIn(), <Composer client={signedIn().client} onAccepted={onAccepted} />);
    type("  Research the market  ");
    expect(sessionStorage.getItem(DRAFT_KEY)).toBe("  Research the market  ");
    await send();
    const [call] = posts();
    expect(call.path).toBe("/api/coordinator/jobs");
    expect(Object.keys(body(call))).toEqual(["prompt", "title", "harnessId", "model", "thinkingLevel", "submissionId", "metadata"]);
    expect(body(call)).toMatchObject({
      prompt: "Research the market",
      title: "Research the market",
      harnessId: "ternix",
      model: "t-big",
      thinkingLevel: "high",
      metadata: { product: "crvnt", source: "apps/client" },
    });
    expect(onAccepted).toHaveBeenCalledWith(expect.objectContaining({ id: "job_1", sessionId: "ses_1" }));
    expect(box()).toHaveValue("");
    expect(sessionStorage.getItem(DRAFT_KEY)).toBeNull();
  });

  it("reuses the submission id for an unchanged retry and makes a new one after a change", async () => {
    fake.on("POST", "/api/coordinator/jobs", { status: 503, body: { error: "Coordinator is busy." } });
    const value = signedIn();
    await renderWith(value, <Composer client={value.client} />);
    type("Plan my week");
    await send();
    expect(screen.getByRole("alert")).toHaveTextContent("Coordinator is busy.");
    expect(box()).toHaveValue("Plan my week");
    await send();
    type("Plan my week!");
    await send();
    fireEvent.change(screen.getByRole("combobox", { name: "Model" }), { target: { value: "t-fast" } });
    await send();
    const ids = posts().map((call) => body(call).submissionId);
    expect(ids[0]).toBe(ids[1]);
    expect(new Set(ids).size).toBe(3);
    expect(body(posts()[3])).toMatchObject({ model: "t-fast", thinkingLevel: "fast" });
  });

  it("sends one request for two quick submits, and none while composing text", async () => {
    fake.on("POST", "/api/coordinator/jobs", hangingReply);
    const value = signedIn();
    await renderWith(value, <Composer client={value.client} />);
    type("Write content");
    fireEvent.keyDown(box(), { key: "Enter", ctrlKey: true, isComposing: true });
    expect(posts()).toHaveLength(0);
    fireEvent.keyDown(box(), { key: "Enter", ctrlKey: true, shiftKey: true });
    expect(posts()).toHaveLength(0);
    fireEvent.keyDown(box(), { key: "Enter", ctrlKey: true });
    fireEvent.keyDown(box(), { key: "Enter", metaKey: true });
    fireEvent.click(screen.getByRole("button", { name: "Send task" }));
    await act(() => flush());
    expect(posts()).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Send task" })).toBeDisabled();
  });

  it.each([
    [{ job: { id: "job_1" } }, "Missing task receipt. Retry your unchanged message to check the same submission."],
    [undefined, "Missing task receipt. Retry your unchanged message to check the same submission."],
  ])("keeps the text when the reply %j carries no receipt", async (reply, message) => {
    fake.on("POST", "/api/coordinator/jobs", { status: 200, body: reply });
    const value = signedIn();
    await renderWith(value, <Composer client={value.client} />);
    type("Do it");
    await send();
    expect(screen.getByRole("alert")).toHaveTextContent(message);
    expect(box()).toHaveValue("Do it");
  });

  it("refuses a text above 50,000 characters", async () => {
    const value = signedIn();
    await renderWith(value, <Composer client={value.client} />);
    expect(box()).toHaveAttribute("maxLength", "50000");
    type("x".repeat(50_001));
    await send();
    expect(screen.getByRole("alert")).toHaveTextContent("Enter a task of up to 50,000 characters.");
    expect(posts()).toHaveLength(0);
  });

  it("starts from the stored draft; a new prompt replaces the text and takes the focus", async () => {
    sessionStorage.setItem(DRAFT_KEY, "Left over");
    const value = signedIn();
    const view = await renderWith(value, <Composer client={value.client} />);
    expect(box()).toHaveValue("Left over");
    view.rerenderWith(value, <Composer client={value.client} initialPrompt="Build a plan. " />);
    expect(box()).toHaveValue("Build a plan. ");
    expect(box()).toHaveFocus();
    type("Build a plan. Now");
    view.rerenderWith(value, <Composer client={value.client} initialPrompt="Build a plan. " />);
    expect(box()).toHaveValue("Build a plan. Now");
  });

  it("signed out, offers sign-in instead of sending", async () => {
    const value = authValue();
    await renderWith(value, <Composer client={null} />);
    expect(screen.getByText("Corvanta")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Attach files" })).toBeNull();
    type("Hello");
    fireEvent.click(screen.getByRole("button", { name: "Sign in to send task" }));
    await act(() => flush());
    expect(value.signIn).toHaveBeenCalledTimes(1);
    expect(posts()).toHaveLength(0);
  });
});

describe("Composer, follow-up", () => {
  const session = { id: "ses/1", harnessId: "codex", authConnectionId: "cx_1", thinkingLevel: "medium" };

  it("fails until the connector is listed, then sends the message with the session's effort", async () => {
    fake.on("POST", "/api/coordinator/sessions/ses%2F1/messages", { status: 200, body: accepted });
    fake.on("POST", "/api/coordinator/connectors/codex/subscription/status", { status: 200, body: { connection: { connected: false } } });
    fake.on("GET", "/api/coordinator/connectors", { status: 503, body: {} });
    const value = signedIn();
    await renderWith(value, <Composer client={value.client} session={session} />);
    expect(screen.getByRole("alert")).toHaveTextContent("Some agent choices could not be refreshed.");
    expect(screen.getByRole("combobox", { name: "Agent" })).toBeDisabled();
    expect(box()).toHaveAttribute("placeholder", "Keep the conversation going…");
    type("And then?");
    await send();
    expect(screen.getAllByRole("alert")[0]).toHaveTextContent("This agent is unavailable. Check its connection in Customize → Agent subscriptions.");

    fake.on("GET", "/api/coordinator/connectors", { status: 200, body: { connectors: [{ id: "cx_1", provider: "codex" }] } });
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await act(() => flush());
    await send();
    const call = posts().find((c) => c.path.endsWith("/messages"))!;
    expect(body(call)).toMatchObject({ message: "And then?", harnessId: "codex", authConnectionId: "cx_1", thinkingLevel: "medium" });
    expect(Object.keys(body(call))).toEqual(["message", "harnessId", "authConnectionId", "thinkingLevel", "submissionId", "metadata"]);
    expect(sessionStorage.getItem(DRAFT_KEY)).toBeNull();
  });

  it.each([
    ["the text typed while the message was on its way", "And after that?", "And after that?"],
    ["nothing when the text stayed as sent", "And then?", ""],
  ])("keeps %s once the message is accepted", async (_, typedMeanwhile, left) => {
    const reply = heldReply();
    fake.on("POST", "/api/coordinator/sessions/s/messages", reply.reply);
    const value = signedIn();
    await renderWith(value, <Composer client={value.client} session={{ id: "s", harnessId: "ternix" }} />);
    type("And then?");
    await send();
    type(typedMeanwhile);
    reply.send(200, accepted);
    await act(() => flush());
    expect(body(posts().find((c) => c.path.endsWith("/messages"))!)).toMatchObject({ message: "And then?" });
    expect(box()).toHaveValue(left);
  });

  it("shows the stop button while a task runs and a stop failure's fallback", async () => {
    const value = signedIn();
    const onStop = vi.fn(() => Promise.reject("nope"));
    await renderWith(value, <Composer client={value.client} session={{ id: "s", harnessId: "ternix" }} running onStop={onStop} />);
    expect(screen.getByText("Working in the cloud. You can close the app and come back later.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Attach files" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "Stop task" }));
    await act(() => flush());
    expect(onStop).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("alert")).toHaveTextContent("Could not stop task.");
  });
});

describe("Composer, My Browser footnote", () => {
  it.each([
    ["connected", "cx_1", true],
    ["connected", "ternix", false],
    ["disconnected", "cx_1", false],
  ])("My Browser %s with agent %s shows the footnote: %s", async (state, harness, shown) => {
    fake.on("GET", "/api/coordinator/connectors", { status: 200, body: { connectors: [{ id: "cx_1", provider: "codex" }] } });
    fake.on("POST", "/api/coordinator/connectors/codex/subscription/status", { status: 200, body: { connection: { connected: false } } });
    const value = signedIn({ browser: fakeBrowser(state) });
    await renderWith(value, <Composer client={value.client} />);
    fireEvent.change(screen.getByRole("combobox", { name: "Agent" }), { target: { value: harness } });
    expect(screen.queryByText("My Browser tools are currently available with the Ternix agent.") !== null).toBe(shown);
    expect(screen.getByRole("button", { name: state === "connected" ? "My Browser connected · manage connection" : "Connect My Browser" })).toBeInTheDocument();
    expect(value.browser!.subscribe).toHaveBeenCalled();
  });
});
