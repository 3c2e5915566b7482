import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { CloudClient } from "../cloud/CloudClient";
import { ConversationScreen } from "./ConversationScreen";

vi.mock("../files/FilesPanel", () => ({
  FilesPanel: ({ initialPath }: { initialPath?: string }) => <aside aria-label="Workspace files">{initialPath ?? "folder"}</aside>,
}));

vi.mock("../tasks/Composer", async () => {
  const { useState } = await import("react");
  return {
    Composer: ({ running, onStop, session }: { running: boolean; onStop: () => Promise<void>; session: { id: string; harnessId: string } }) => {
      const [error, setError] = useState("");
      return (
        <div data-session={`${session.id}/${session.harnessId}`}>
          {running ? (
            <button type="button" onClick={() => onStop().catch((failure: Error) => setError(failure.message))}>
              Stop task
            </button>
          ) : null}
          {error}
        </div>
      );
    },
  };
});

const running = { id: "j1", status: "running", prompt: "Plan my launch", createdAt: "2026-03-01T10:00:00Z", updatedAt: "2026-03-01T10:00:00Z" };
const message = (sequence: number, text: string) => ({ id: `e${sequence}`, jobId: "j1", sequence, type: "message.assistant", payload: { text }, createdAt: "2026-03-01T10:00:01Z" });

function fakeClient(replies: unknown[]) {
  const timeline = vi.fn(async () => (replies.length > 1 ? replies.shift() : replies[0]));
  const json = vi.fn(async (_path: string, _body?: unknown) => ({}));
  return { client: { timeline, json } as unknown as CloudClient, timeline, json };
}

const page = (fields: Record<string, unknown>) => ({ session: { id: "s1", title: "Launch plan" }, jobs: [running], events: [], latestCursor: 1, ...fields });

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function scrollState(element: HTMLElement, scrollTop: number) {
  Object.defineProperty(element, "scrollHeight", { configurable: true, value: 2_000 });
  Object.defineProperty(element, "clientHeight", { configurable: true, value: 500 });
  element.scrollTop = scrollTop;
  fireEvent.scroll(element);
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("ConversationScreen", () => {
  it("opens with a loader, then shows the turn and its Markdown", async () => {
    const { client } = fakeClient([page({ events: [message(1, "See `/workspace/notes/plan.md`")] })]);
    render(<ConversationScreen client={client} sessionId="s1" onChanged={vi.fn()} />);
    expect(screen.getByText("Opening your conversation…")).toBeInTheDocument();
    await advance(0);
    expect(screen.getByRole("heading", { name: "Launch plan" })).toBeInTheDocument();
    expect(screen.getByTestId("user-bubble")).toHaveTextContent("Plan my launch");
    fireEvent.click(screen.getByRole("link", { name: "/workspace/notes/plan.md" }));
    expect(screen.getByRole("complementary", { name: "Workspace files" })).toHaveTextContent("notes/plan.md");
    fireEvent.click(screen.getByRole("button", { name: "Files" }));
    expect(screen.getByRole("complementary", { name: "Workspace files" })).toHaveTextContent("folder");
  });

  it("follows new activity near the end and offers a jump when scrolled away", async () => {
    const { client } = fakeClient([page({ events: [message(1, "One")] }), page({ events: [message(2, "Two")], latestCursor: 2 }), page({ events: [message(3, "Three")], latestCursor: 3 })]);
    render(<ConversationScreen client={client} sessionId="s1" onChanged={vi.fn()} />);
    await advance(0);
    const area = screen.getByTestId("turn-area");
    scrollState(area, 1_450);
    await advance(1_800);
    expect(screen.queryByRole("button", { name: "New activity" })).toBeNull();
    expect(area.scrollTop).toBe(2_000);
    scrollState(area, 1_000);
    await advance(1_800);
    expect(screen.getByText("Three")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "New activity" }));
    expect(screen.queryByRole("button", { name: "New activity" })).toBeNull();
  });

  it("stops the last task and syncs again", async () => {
    const { client, json, timeline } = fakeClient([page({ jobs: [{ ...running, id: "job/1" }] })]);
    render(<ConversationScreen client={client} sessionId="s1" onChanged={vi.fn()} />);
    await advance(0);
    fireEvent.click(screen.getByRole("button", { name: "Stop task" }));
    await advance(0);
    expect(json).toHaveBeenCalledWith("/api/jobs/job%2F1/stop", {});
    expect(timeline).toHaveBeenCalledTimes(2);
  });

  it("shows a failed stop beside the control and a task's own error under its turn", async () => {
    const failed = { ...running, id: "j0", status: "failed", lastError: { message: "The agent crashed." } };
    const { client, json } = fakeClient([page({ jobs: [failed, { ...running, createdAt: "2026-03-02T00:00:00Z" }] })]);
    json.mockRejectedValueOnce(new Error("Task is already finished."));
    render(<ConversationScreen client={client} sessionId="s1" onChanged={vi.fn()} />);
    await advance(0);
    expect(screen.getByText("The agent crashed.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Stop task" }));
    await advance(0);
    expect(screen.getByText("Task is already finished.")).toBeInTheDocument();
  });

  it("renders records of unexpected shape instead of failing the page", async () => {
    const odd = { id: "j1", status: 5, prompt: { text: "x" }, createdAt: 12, updatedAt: null, lastError: "boom", resultMarkdown: 7 };
    const events = [{ jobId: "j1", type: "plan.updated", payload: null, createdAt: {} }, { jobId: "j1", type: "message.assistant", payload: { content: "x", text: 4 } }];
    const { client } = fakeClient([page({ session: { id: "s1", title: ["x"] }, jobs: [odd, "junk"], events, planEvents: "none" })]);
    render(<ConversationScreen client={client} sessionId="s1" onChanged={vi.fn()} />);
    await advance(0);
    expect(screen.getByRole("heading", { name: "Your task" })).toBeInTheDocument();
    expect(screen.getAllByRole("status")[0]).toHaveTextContent("Working on your task…");
  });
});
