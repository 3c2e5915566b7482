import { afterEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { navigate, parseRoute, useRoute } from "./route";

const id200 = "a".repeat(200);

describe("parseRoute", () => {
  it.each([
    ["", { kind: "home" }],
    ["#/", { kind: "home" }],
    ["#/settings/business-profile", { kind: "profile", profile: "business" }],
    ["#/settings/about-you", { kind: "profile", profile: "user" }],
    ["#/settings/billing", { kind: "billing" }],
    ["#/customize", { kind: "customize", tab: "skills" }],
    ["#/customize/skills", { kind: "customize", tab: "skills" }],
    ["#/customize/connectors", { kind: "customize", tab: "connectors" }],
    ["#/customize/agents", { kind: "customize", tab: "agents" }],
    ["#/scheduled", { kind: "scheduled" }],
    ["#/scheduled/sch_1-A", { kind: "scheduled", id: "sch_1-A" }],
    ["#/scheduled/sch_1#more", { kind: "scheduled", id: "sch_1" }],
    ["#/tasks", { kind: "tasks" }],
    ["#/library", { kind: "library" }],
    ["#/settings", { kind: "settings" }],
    ["#/settings?tab=1", { kind: "settings" }],
    ["#/tasks/ses_AZ-09_z", { kind: "conversation", id: "ses_AZ-09_z" }],
    ["#tasks/ses_1", { kind: "conversation", id: "ses_1" }],
    ["tasks/ses_1", { kind: "conversation", id: "ses_1" }],
    [`#/tasks/${id200}`, { kind: "conversation", id: id200 }],
  ])("%s", (fragment, route) => {
    expect(parseRoute(fragment)).toEqual(route);
  });

  it.each([
    `#/tasks/${id200}a`,
    "#/tasks/ses.1",
    "#/tasks/",
    "#/tasks/a/b",
    "#/Tasks",
    "#/tasks/",
    "#/settings/",
    "#/customize/other",
    "#//tasks",
    "#/scheduled/",
    "#/unknown",
    "#/constructor",
    "#/__proto__",
  ])("%s is home", (fragment) => {
    expect(parseRoute(fragment)).toEqual({ kind: "home" });
  });
});

describe("useRoute and navigate", () => {
  afterEach(() => {
    vi.useRealTimers();
    window.location.hash = "";
  });

  it("follows the fragment through hashchange", async () => {
    vi.useFakeTimers();
    const { result } = renderHook(() => useRoute());
    expect(result.current).toEqual({ kind: "home" });
    act(() => navigate("tasks/ses_9"));
    expect(window.location.hash).toBe("#/tasks/ses_9");
    await act(() => vi.runAllTimersAsync());
    expect(result.current).toEqual({ kind: "conversation", id: "ses_9" });
    act(() => navigate());
    await act(() => vi.runAllTimersAsync());
    expect(window.location.hash).toBe("#/");
    expect(result.current).toEqual({ kind: "home" });
  });
});
