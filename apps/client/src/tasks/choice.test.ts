import { describe, expect, it } from "vitest";
import type { AgentOption } from "../agents/models";
import { AGENT_UNAVAILABLE, effectiveEffort, effectiveModel, initialSelection, validateChoice, type Selection } from "./choice";
import { buildBody } from "./submission";

const m = (id: string, thinkingLevels: string[], extra: Partial<{ isDefault: boolean; defaultThinkingLevel: string }> = {}) => ({
  id,
  label: id,
  thinkingLevels,
  isDefault: false,
  ...extra,
});
const ternix: AgentOption = { id: "ternix", harnessId: "ternix", label: "Ternix", models: [m("t-fast", ["fast"]), m("t-big", ["low", "medium", "high"], { isDefault: true })] };
const codex: AgentOption = { id: "cx_1", harnessId: "codex", authConnectionId: "cx_1", label: "Codex", models: [m("o3", ["low", "high"], { defaultThinkingLevel: "low" })] };
const sel = (harness: string, model = "", thinkingLevel = ""): Selection => ({ harness, model, thinkingLevel });

describe("effective choice", () => {
  it.each([
    [sel("ternix"), "t-big", "high"],
    [sel("ternix", "t-fast"), "t-fast", "fast"],
    [sel("ternix", "gone"), "t-big", "high"],
    [sel("ternix", "t-big", "low"), "t-big", "low"],
    [sel("cx_1"), "o3", "low"],
  ])("%j gives model %s and effort %s", (selection, model, effort) => {
    const option = [ternix, codex].find((o) => o.id === selection.harness);
    const chosen = effectiveModel(option, selection);
    expect(chosen?.id).toBe(model);
    expect(effectiveEffort(chosen, selection)).toBe(effort);
  });
});

describe("validateChoice", () => {
  const followUp = { id: "s1", harnessId: "codex", authConnectionId: "cx_1", model: "o1", thinkingLevel: "medium" };

  it("a new task without a model list carries neither model nor effort", () => {
    expect(validateChoice([{ id: "ternix", harnessId: "ternix", label: "Ternix" }], sel("ternix"), null)).toEqual({ harnessId: "ternix" });
  });

  it("a follow-up without a model list carries the session's effort and no model", () => {
    const options: AgentOption[] = [{ id: "ternix", harnessId: "ternix", label: "Ternix" }, { ...codex, models: undefined }];
    expect(validateChoice(options, initialSelection(followUp), followUp)).toEqual({
      harnessId: "codex",
      authConnectionId: "cx_1",
      thinkingLevel: "medium",
    });
  });

  it("a follow-up of a subscription agent fails until its connector is listed", () => {
    expect(() => validateChoice([ternix], initialSelection(followUp), followUp)).toThrow(AGENT_UNAVAILABLE);
  });

  it.each([
    [sel("nobody"), AGENT_UNAVAILABLE],
    [sel("ternix", "t-fast", "high"), "Choose a reasoning effort supported by this model."],
  ])("refuses %j", (selection, message) => {
    expect(() => validateChoice([ternix, codex], selection, null)).toThrow(message);
  });
});

describe("buildBody", () => {
  it.each([
    ["x".repeat(80), "x".repeat(80)],
    ["y".repeat(81), "y".repeat(80)],
  ])("titles a new task by its first 80 characters", (text, title) => {
    expect(buildBody(text, { harnessId: "ternix" }, [], false).title).toBe(title);
  });

  it("orders the keys of a new task and of a follow-up", () => {
    const attachments = [{ uploadId: "u1", name: "a.pdf", mediaType: "application/pdf", sizeBytes: 9 }];
    const full = { harnessId: "codex", authConnectionId: "cx_1", model: "o3", thinkingLevel: "high" };
    const task = buildBody("Plan", full, attachments, false);
    expect(Object.keys(task)).toEqual(["prompt", "title", "harnessId", "authConnectionId", "model", "thinkingLevel", "submissionId", "metadata"]);
    expect(task.submissionId).toMatch(/^submission_[0-9a-f-]{36}$/);
    expect(task.metadata).toEqual({ product: "crvnt", source: "apps/client", attachments });
    const followUp = buildBody("More", { harnessId: "ternix" }, [], true);
    expect(Object.keys(followUp)).toEqual(["message", "harnessId", "submissionId", "metadata"]);
    expect(followUp.metadata).toEqual({ product: "crvnt", source: "apps/client" });
  });
});
