import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import type { Plan } from "./derive";
import { PlanCard } from "./PlanCard";

const plan = (...statuses: Array<"pending" | "in_progress" | "completed">): Plan => ({
  items: statuses.map((status, index) => ({ id: String(index), text: `Step ${index + 1}`, status })),
});

describe("PlanCard", () => {
  it.each<[Plan, string, number]>([
    [plan("completed", "completed"), "All steps completed", 2],
    [plan("completed", "in_progress", "pending"), "Step 2", 1],
    [plan("completed", "pending"), "Task progress", 1],
  ])("heads the plan and fills the bar", (value, heading, completed) => {
    render(<PlanCard plan={value} running={false} />);
    expect(screen.getByText(heading, { selector: "strong" })).toBeInTheDocument();
    expect(screen.getByText(`Task progress · ${completed} of ${value.items.length} steps`)).toBeInTheDocument();
    const bar = screen.getByRole("progressbar", { name: "Task progress" });
    expect(bar).toHaveAttribute("aria-valuenow", String(completed));
    expect(bar).toHaveAttribute("aria-valuemax", String(value.items.length));
  });

  it("is open while running, folds when the task ends, and lets the user toggle it", () => {
    const value = plan("in_progress", "pending");
    const { container, rerender } = render(<PlanCard plan={value} running />);
    const details = container.querySelector("details.plan-card") as HTMLDetailsElement;
    expect(details.open).toBe(true);
    expect(screen.getByText("in progress")).toBeInTheDocument();
    rerender(<PlanCard plan={value} running={false} />);
    expect(details.open).toBe(false);
    fireEvent.click(container.querySelector("summary")!);
    details.open = true;
    fireEvent(details, new Event("toggle"));
    rerender(<PlanCard plan={value} running={false} />);
    expect(details.open).toBe(true);
  });
});
