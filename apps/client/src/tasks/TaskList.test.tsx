import { fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CloudClient } from "../cloud/CloudClient";
import { readTask } from "./task";
import { TaskList } from "./TaskList";
import type { Jobs } from "./useJobs";

const client = new CloudClient("http://127.0.0.1:8787", "t", vi.fn());
const LONG = `Research ${"the market ".repeat(20)}`;

function jobs(overrides: Partial<Jobs> = {}): Jobs {
  const list = [
    { id: "j3", sessionId: "s1", prompt: LONG, status: "running", updatedAt: "2026-12-14T12:00:00Z" },
    { id: "j2", sessionId: "s2", prompt: "Draft a Content plan", status: "completed", updatedAt: "2026-12-13T12:00:00Z" },
    { id: "j1", sessionId: "s1", prompt: "Older turn of s1", status: "completed", updatedAt: "2026-12-01T12:00:00Z" },
  ].map(readTask);
  return { jobs: list, loading: false, error: "", cursor: null, reload: vi.fn(), more: vi.fn(), ...overrides };
}

afterEach(() => {
  window.location.hash = "";
});

describe("TaskList", () => {
  it("lists one row per session with the prompt cut at 110 characters", () => {
    render(<TaskList jobs={jobs()} client={client} library={false} />);
    const rows = document.querySelectorAll(".task-row");
    expect(rows).toHaveLength(2);
    expect(within(rows[0] as HTMLElement).getByText(LONG.slice(0, 110))).toBeInTheDocument();
    expect(rows[0]).toHaveTextContent(/Dec 14 · running/);
    expect(screen.queryByText("Older turn of s1")).toBeNull();
    fireEvent.click(rows[1]);
    expect(window.location.hash).toBe("#/tasks/s2");
  });

  it.each([
    ["content", 1],
    ["MARKET", 1],
    ["older turn", 0],
  ])("searches the shown prompts for %j, ignoring case", (text, count) => {
    render(<TaskList jobs={jobs()} client={client} library={false} />);
    fireEvent.change(screen.getByRole("searchbox", { name: "Search loaded tasks" }), { target: { value: text } });
    expect(document.querySelectorAll(".task-row")).toHaveLength(count);
    if (count === 0) {
      expect(screen.getByRole("heading", { name: "No matching tasks" })).toBeInTheDocument();
      expect(screen.getByText("Try another search or load older tasks.")).toBeInTheDocument();
    }
  });

  it("invites a first task when there is none", () => {
    render(<TaskList jobs={jobs({ jobs: [] })} client={client} library={false} />);
    expect(screen.getByRole("heading", { name: "Your next chapter starts here" })).toBeInTheDocument();
    window.location.hash = "#/tasks";
    fireEvent.click(screen.getByRole("button", { name: "Create a task" }));
    expect(window.location.hash).toBe("#/");
  });

  it("keeps loaded tasks beside a failed load, with its retry", () => {
    const list = jobs({ error: "Task history is unavailable.", cursor: "c2" });
    render(<TaskList jobs={list} client={client} library={false} />);
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: "Retry" }));
    expect(list.reload).toHaveBeenCalled();
    expect(document.querySelectorAll(".task-row")).toHaveLength(2);
    fireEvent.click(screen.getByRole("button", { name: "Load older tasks" }));
    expect(list.more).toHaveBeenCalled();
  });

  it("shows the first load and the paging in progress", () => {
    render(<TaskList jobs={jobs({ jobs: [], loading: true, cursor: "c2" })} client={client} library={false} />);
    expect(screen.getByText("Loading your tasks…")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Loading…" })).toBeDisabled();
    expect(screen.queryByRole("heading", { name: "Your next chapter starts here" })).toBeNull();
  });

  it("opens a library card's files in a drawer and closes it", () => {
    render(<TaskList jobs={jobs()} client={client} library />);
    expect(screen.getByRole("heading", { name: "Your library" })).toBeInTheDocument();
    const cards = document.querySelectorAll(".folder-card");
    expect(cards).toHaveLength(2);
    fireEvent.click(cards[1]);
    expect(window.location.hash).toBe("");
    const panel = screen.getByRole("complementary", { name: "Workspace files" });
    expect(panel.closest('[data-testid="library-drawer"]')).toHaveAttribute("data-session", "s2");
    fireEvent.click(within(panel).getByRole("button", { name: "Close files" }));
    expect(screen.queryByRole("complementary", { name: "Workspace files" })).toBeNull();
  });
});
