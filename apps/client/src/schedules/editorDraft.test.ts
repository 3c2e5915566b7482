import { describe, expect, it } from "vitest";
import { editScheduleBody, initialDraft, newScheduleBody, parseUsernames, validateDraft, type Draft } from "./editorDraft";
import { toCadenceForm } from "./model";
import { readSchedule } from "./records";
import { clock, github, githubRecord } from "./testing";

const edited = (schedule = clock(), change: (draft: Draft) => Partial<Draft> = () => ({})) => {
  const draft = initialDraft(schedule, "UTC");
  return editScheduleBody({ ...draft, ...change(draft) }, schedule, schedule.revision);
};

describe("editScheduleBody", () => {
  it.each<[string, (draft: Draft) => Partial<Draft>, Record<string, unknown>]>([
    ["nothing", () => ({}), {}],
    ["blanks around the name only", (d) => ({ name: `  ${d.name} ` }), {}],
    ["the name", () => ({ name: "Evening brief" }), { name: "Evening brief" }],
    ["a cleared name", () => ({ name: "  " }), { name: null }],
    ["the prompt", () => ({ prompt: " New ask " }), { prompt: "New ask" }],
    [
      "the time of day",
      (d) => ({ cadence: { ...d.cadence, time: "09:30" } }),
      { recurrence: { kind: "cron", expression: "30 9 * * MON-FRI" } },
    ],
    ["a cadence changed and changed back", (d) => ({ cadence: { ...d.cadence } }), {}],
    ["the zone in another letter case", () => ({ timezone: "europe/berlin" }), { timezone: "Europe/Berlin" }],
    ["an existing chat", () => ({ targetMode: "existing_chat", sessionId: "ses_9" }), { targetMode: "existing_chat", sessionId: "ses_9" }],
    ["the skills", () => ({ skillIds: ["sk_1"] }), { skillIds: ["sk_1"] }],
  ])("sends the revision and %s", (_, change, fields) => {
    expect(edited(clock(), change)).toEqual({ revision: 3, ...fields });
  });

  it("sends a new session of an existing-chat schedule, and the move back to a dedicated chat", () => {
    const mine = clock({ targetMode: "existing_chat", sessionId: "ses_1" });
    expect(edited(mine, () => ({ sessionId: "ses_2" }))).toEqual({ revision: 3, targetMode: "existing_chat", sessionId: "ses_2" });
    expect(edited(mine, () => ({ targetMode: "new_chat" }))).toEqual({ revision: 3, targetMode: "new_chat" });
    expect(edited(mine)).toEqual({ revision: 3 });
  });

  it("compares triggers by value, not by the order of their keys", () => {
    const record = githubRecord();
    const trigger = record.trigger;
    const reordered = readSchedule({
      ...record,
      trigger: { rules: trigger.rules.map((rule) => ({ conditions: rule.conditions, event: rule.event })), repository: trigger.repository, connectorId: trigger.connectorId, kind: "github" },
    });
    const draft = initialDraft(github(), "UTC");
    expect(editScheduleBody(draft, reordered, 1)).toEqual({ revision: 1 });
    const changed = { ...draft.trigger, rules: [{ event: "issues.opened", conditions: [] }] };
    expect(editScheduleBody({ ...draft, trigger: changed }, reordered, 1)).toEqual({ revision: 1, trigger: changed });
  });
});

describe("newScheduleBody", () => {
  it("posts a clock schedule whole, without an empty name or default skills", () => {
    const draft = { ...initialDraft(undefined, "Europe/Berlin"), prompt: " Brief me ", cadence: { ...toCadenceForm(null), cadence: "weekdays" as const, time: "09:05" } };
    expect(newScheduleBody(draft)).toEqual({
      prompt: "Brief me",
      recurrence: { kind: "cron", expression: "5 9 * * MON-FRI" },
      timezone: "Europe/Berlin",
      targetMode: "new_chat",
    });
    expect(newScheduleBody({ ...draft, name: " Daily ", skillIds: [], targetMode: "existing_chat", sessionId: "s1" })).toMatchObject({
      name: "Daily",
      skillIds: [],
      targetMode: "existing_chat",
      sessionId: "s1",
    });
  });

  it("posts a GitHub schedule with its trigger and no clock", () => {
    const draft = { ...initialDraft(github(), "UTC"), name: "PR review" };
    expect(newScheduleBody(draft)).toEqual({ name: "PR review", prompt: "Review the pull request.", trigger: github().trigger });
  });
});

describe("validateDraft", () => {
  const fresh = (fields: Partial<Draft>): Draft => ({ ...initialDraft(undefined, "UTC"), name: "N", prompt: "P", ...fields });
  it.each<[Partial<Draft>, boolean, string]>([
    [{ prompt: "  ", name: "" }, true, "Enter the prompt Corvanta should run."],
    [{ name: " " }, true, "Enter a schedule name."],
    [{ name: "" }, false, ""],
    [{ triggerKind: "github" }, true, "Choose a connected GitHub repository."],
    [{ targetMode: "existing_chat" }, true, "Choose an existing chat."],
    [{ cadence: { ...toCadenceForm(null), amount: "0" } }, true, "Enter a whole positive interval."],
    [{ timezone: "Nowhere/Land" }, true, "Enter a valid IANA time zone, such as Europe/Berlin."],
    [{}, true, ""],
  ])("%j (new: %s) gives %j", (fields, isNew, message) => {
    expect(validateDraft(fresh(fields), isNew)).toBe(message);
  });
});

it("normalises typed user names: lower case, trimmed, no empty parts, each once in first order", () => {
  expect(parseUsernames(" Alice , BOB,, alice ,carol,")).toEqual(["alice", "bob", "carol"]);
});
