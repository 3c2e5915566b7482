import { act, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { formatElapsed } from "./activity";
import { ActivityLine } from "./ActivityLine";
import { event, job } from "./testing";
import type { TimelineEvent } from "./timeline";

const START = Date.parse("2026-03-01T10:00:00Z");

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(START + 45_000);
});
afterEach(() => vi.useRealTimers());

describe("ActivityLine", () => {
  it.each<[string, TimelineEvent[], string]>([
    ["queued", [event({ type: "tool.started" })], "Queued · waiting to start"],
    ["leased", [], "Preparing your workspace"],
    ["running", [event({ type: "tool.started", payload: { toolName: "chrome_click" } })], "Using your browser…"],
    ["running", [event({ type: "tool.started", payload: { toolName: "search" } }), event({ sequence: 2, type: "goal.updated" })], "Using tools…"],
    ["running", [event({ type: "message.assistant", payload: { assistantEventType: "text_delta" } })], "Writing a response…"],
    ["running", [event({ type: "workspace.file.changed" })], "Updating your files…"],
    ["running", [], "Working on your task…"],
    ["failed", [], "Task failed"],
    ["mystery", [], "Working on your task…"],
    ["constructor", [], "Working on your task…"],
    ["toString", [event({ type: "tool.finished" })], "Processing tool results…"],
  ])("reads %s with %o as %s", (status, events, label) => {
    render(<ActivityLine job={job({ status })} events={events} disconnected={false} />);
    expect(screen.getByRole("status")).toHaveTextContent(label);
  });

  it("counts elapsed time every second and marks a quiet task after 30 s", () => {
    const started = new Date(START).toISOString();
    render(<ActivityLine job={job({ status: "running", createdAt: started, updatedAt: new Date(START + 15_000).toISOString() })} events={[]} disconnected={false} />);
    expect(screen.getByRole("timer", { name: "Elapsed time since submission" })).toHaveTextContent("0:45 elapsed");
    expect(screen.getByText("Last update 0:30 ago")).toBeInTheDocument();
    act(() => void vi.advanceTimersByTime(1_000));
    expect(screen.getByRole("timer")).toHaveTextContent("0:46 elapsed");
    expect(screen.getByText("Last update 0:31 ago")).toBeInTheDocument();
  });

  it("says updates are unavailable while disconnected, and shows finished runs without a clock", () => {
    const { rerender } = render(<ActivityLine job={job({ status: "running" })} events={[]} disconnected />);
    expect(screen.getByRole("status")).toHaveTextContent("Updates unavailable");
    expect(screen.getByText("Elapsed time continues; task status is unconfirmed.")).toBeInTheDocument();
    const finished = job({ status: "succeeded", createdAt: "2026-03-01T10:00:00Z", updatedAt: "2026-03-01T10:12:30Z" });
    rerender(<ActivityLine job={finished} events={[]} disconnected />);
    expect(screen.getByRole("status")).toHaveTextContent("Task completed");
    expect(screen.getByRole("timer")).toHaveTextContent("12:30 elapsed");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("renders times of an unexpected shape without a timer instead of failing", () => {
    const odd = job({ status: "running", createdAt: { when: 1 } as unknown as string, updatedAt: "tomorrow" });
    render(<ActivityLine job={odd} events={[event({ createdAt: 5 as unknown as string })]} disconnected={false} />);
    expect(screen.queryByRole("timer")).toBeNull();
  });

  it.each([
    [7, "0:07"],
    [750, "12:30"],
    [4_502, "75:02"],
    [-3, "0:00"],
  ])("formats %i s as %s", (seconds, text) => {
    expect(formatElapsed(seconds)).toBe(text);
  });
});
