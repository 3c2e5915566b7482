import { act, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush } from "../auth/testing";
import { createFakeNative, type FakeHttp } from "../test/fakeNative";
import { HomeScreen } from "./HomeScreen";
import { agentRoutes, authValue, renderWith, signedIn } from "./testing";


let fake: FakeHttp;
beforeEach(() => {
  fake = createFakeNative().http;
  agentRoutes(fake);
  window.location.hash = "";
});
afterEach(() => sessionStorage.clear());

const box = () => screen.getByRole("textbox", { name: "Your task" });

describe("HomeScreen", () => {
  it("shows the hero, the ideas and the footer", async () => {
    await renderWith(authValue(), <HomeScreen />);
    expect(screen.getByRole("heading", { name: "What can I grow for you?" })).toBeInTheDocument();
    expect(screen.getByText("YOUR AMBITION, IN MOTION", { exact: false })).toBeInTheDocument();
    expect(screen.getByText("From the first idea to the final file. Let’s make it happen.")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "Less busywork. More possibility." })).toBeInTheDocument();
    expect(screen.getAllByText("Ready for your next step")).toHaveLength(3);
    expect(screen.getByText("A workspace for your ambition.")).toBeInTheDocument();
    expect(box()).toHaveAttribute("placeholder", "Give Corvanta a task to work on…");
  });

  it.each([
    ["Research competitors", "Research my competitive landscape and find three growth opportunities. "],
    ["Build a growth plan", "Build a 30-day growth plan with priorities and measurable goals. "],
    ["Write content", "Create a content strategy and draft my first week of posts. "],
    ["Creative brief", "Develop a creative campaign brief with concepts and deliverables. "],
  ])("the quick action %s puts its prompt into the composer", async (label, prompt) => {
    await renderWith(authValue(), <HomeScreen />);
    fireEvent.click(screen.getByRole("button", { name: label }));
    expect(box()).toHaveValue(prompt);
    expect(box()).toHaveFocus();
  });

  it("an idea card sets its prompt once; choosing it again keeps the user's edit but focuses", async () => {
    await renderWith(authValue(), <HomeScreen />);
    const card = screen.getByRole("button", { name: /Make room for real growth/ });
    fireEvent.click(card);
    expect(box()).toHaveValue("Build a 30-day growth plan with priorities and measurable goals. ");
    fireEvent.change(box(), { target: { value: "Mine" } });
    box().blur();
    fireEvent.click(card);
    expect(box()).toHaveValue("Mine");
    expect(box()).toHaveFocus();
  });

  it("opens the conversation of an accepted task", async () => {
    fake.on("POST", "/api/coordinator/jobs", { status: 200, body: { job: { id: "job_1", sessionId: "ses_9" } } });
    await renderWith(signedIn(), <HomeScreen />);
    fireEvent.change(box(), { target: { value: "Go" } });
    fireEvent.click(screen.getByRole("button", { name: "Send task" }));
    await act(() => flush());
    expect(window.location.hash).toBe("#/tasks/ses_9");
  });

  it("loads the agent options through the client of a sign-in that happens while it is open", async () => {
    const view = await renderWith(authValue(), <HomeScreen />);
    expect(fake.calls).toHaveLength(0);
    const value = signedIn();
    view.rerenderWith(value, <HomeScreen />);
    await act(() => flush());
    expect(fake.calls.map((c) => `${c.method} ${c.path} ${c.headers.cookie}`).sort()).toEqual([
      "GET /api/coordinator/connectors crvnt_session=tok",
      "GET /api/coordinator/harnesses/ternix/models crvnt_session=tok",
    ]);
  });
});
