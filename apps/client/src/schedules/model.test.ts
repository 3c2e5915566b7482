import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../cloud/ApiError";
import {
  DEFAULT_CADENCE,
  ERROR_MESSAGES,
  checkTimeZone,
  formatDue,
  patchSchedule,
  sameValue,
  scheduleErrorMessage,
  scheduleSummary,
  toCadenceForm,
  toRecurrence,
  type CadenceForm,
} from "./model";
import { readSchedule, type Recurrence } from "./records";

const form = (fields: Partial<CadenceForm>): CadenceForm => ({ ...DEFAULT_CADENCE, ...fields });
const cron = (expression: string): Recurrence => ({ kind: "cron", expression });

describe("toCadenceForm", () => {
  it.each([
    [1440, "1", "days"],
    [2880, "2", "days"],
    [90, "90", "minutes"],
    [120, "2", "hours"],
    [5, "5", "minutes"],
  ])("an interval of %i minutes reads as %s %s", (minutes, amount, unit) => {
    expect(toCadenceForm({ kind: "interval", minutes })).toEqual(form({ amount, unit: unit as CadenceForm["unit"] }));
  });

  it.each([
    ["0 9 * * *", "daily", "09:00", "MON"],
    ["30 7 * * MON-FRI", "weekdays", "07:30", "MON"],
    ["5 18 * * SAT", "weekly", "18:05", "SAT"],
    ["0 9 1 * *", "custom", "09:00", "MON"],
    ["0 9 * * MON,WED", "custom", "09:00", "MON"],
    ["0 9 * * * 2026", "custom", "09:00", "MON"],
    ["60 9 * * *", "custom", "09:00", "MON"],
    ["0 24 * * *", "custom", "09:00", "MON"],
    ["*/15 * * * FRI", "custom", "09:00", "FRI"],
    ["0 9 * *", "custom", "09:00", "MON"],
  ])("%j reads as %s at %s", (expression, cadence, time, weekday) => {
    expect(toCadenceForm(cron(expression))).toEqual(form({ cadence: cadence as CadenceForm["cadence"], cron: expression, time, weekday }));
  });

  it("gives the defaults for nothing", () => {
    expect(toCadenceForm(null)).toEqual({
      cadence: "interval",
      amount: "1",
      unit: "hours",
      time: "09:00",
      weekday: "MON",
      cron: "0 9 * * *",
    });
  });
});

describe("toRecurrence", () => {
  it.each<[Partial<CadenceForm>, Recurrence]>([
    [{ amount: "3", unit: "minutes" }, { kind: "interval", minutes: 3 }],
    [{ amount: "2", unit: "hours" }, { kind: "interval", minutes: 120 }],
    [{ amount: " 1 ", unit: "days" }, { kind: "interval", minutes: 1440 }],
    [{ cadence: "daily", time: "09:00" }, cron("0 9 * * *")],
    [{ cadence: "weekdays", time: "09:05" }, cron("5 9 * * MON-FRI")],
    [{ cadence: "weekly", time: "00:00", weekday: "SUN" }, cron("0 0 * * SUN")],
    [{ cadence: "custom", cron: "  */10 * * * *  " }, cron("*/10 * * * *")],
  ])("%j gives %j", (fields, recurrence) => {
    expect(toRecurrence(form(fields))).toEqual({ value: recurrence });
  });

  it.each<[Partial<CadenceForm>, string]>([
    [{ amount: "0" }, "Enter a whole positive interval."],
    [{ amount: "1.5" }, "Enter a whole positive interval."],
    [{ amount: "" }, "Enter a whole positive interval."],
    [{ amount: "-2" }, "Enter a whole positive interval."],
    [{ amount: "9007199254740991", unit: "days" }, "Enter a whole positive interval."],
    [{ cadence: "custom", cron: "   " }, "Enter a cron expression."],
    [{ cadence: "daily", time: "9:00" }, "Choose a valid time."],
    [{ cadence: "daily", time: "24:00" }, "Choose a valid time."],
    [{ cadence: "weekdays", time: "12:60" }, "Choose a valid time."],
    [{ cadence: "weekly", weekday: "MONDAY" }, "Choose a weekday."],
  ])("%j is refused with %s", (fields, error) => {
    expect(toRecurrence(form(fields))).toEqual({ error });
  });

  it.each([
    { kind: "interval", minutes: 1440 },
    { kind: "interval", minutes: 45 },
    cron("0 9 * * *"),
    cron("30 7 * * MON-FRI"),
    cron("15 22 * * THU"),
    cron("0 9 1 * *"),
  ] as Recurrence[])("%j survives a round trip through the form", (recurrence) => {
    expect(toRecurrence(toCadenceForm(recurrence))).toEqual({ value: recurrence });
  });
});

describe("checkTimeZone", () => {
  it.each([
    ["", { error: "Enter a time zone." }],
    ["   ", { error: "Enter a time zone." }],
    ["europe/berlin", { value: "Europe/Berlin" }],
    [" America/New_York ", { value: "America/New_York" }],
    ["Mars/Olympus_Mons", { error: "Enter a valid IANA time zone, such as Europe/Berlin." }],
  ])("%j gives %j", (text, result) => {
    expect(checkTimeZone(text)).toEqual(result);
  });
});

describe("scheduleSummary", () => {
  const clock = (recurrence: Recurrence | null, timezone = "UTC") => readSchedule({ kind: "schedule", recurrence, timezone });
  it.each([
    [clock({ kind: "interval", minutes: 1440 }), "Every 1 day · UTC"],
    [clock({ kind: "interval", minutes: 60 }), "Every 1 hour · UTC"],
    [clock({ kind: "interval", minutes: 90 }), "Every 90 minutes · UTC"],
    [clock({ kind: "interval", minutes: 120 }, "Europe/Berlin"), "Every 2 hours · Europe/Berlin"],
    [clock(cron("0 9 * * MON")), "MON at 09:00 · UTC"],
    [clock(cron("30 7 * * MON-FRI")), "Weekdays at 07:30 · UTC"],
    [clock(cron("0 9 * * *")), "Daily at 09:00 · UTC"],
    [clock(cron("0 9 1 * *")), "Cron 0 9 1 * * · UTC"],
    [
      readSchedule({
        kind: "github",
        trigger: { kind: "github", repository: "acme/web", rules: [{ event: "pull_request.opened" }, { event: "issues.opened" }] },
      }),
      "acme/web · pull_request.opened or issues.opened",
    ],
  ])("%#: %s", (schedule, summary) => {
    expect(scheduleSummary(schedule)).toBe(summary);
  });
});

describe("formatDue", () => {
  it("formats in the zone with medium date and short time", () => {
    expect(formatDue("2026-12-14T08:00:00Z", "Europe/Berlin").replace(/\s/g, " ")).toBe("Dec 14, 2026, 9:00 AM (Europe/Berlin)");
    expect(formatDue("2026-12-14T08:00:00Z").replace(/\s/g, " ")).toBe("Dec 14, 2026, 8:00 AM (UTC)");
  });

  it.each([
    ["soon", "UTC", "soon (UTC)"],
    ["2026-12-14T08:00:00Z", "Not/AZone", "2026-12-14T08:00:00Z (Not/AZone)"],
    ["", "UTC", ""],
    ["2026-12-14T08:00:00Z", "", "2026-12-14T08:00:00Z"],
  ])("shows %j in %j as the raw text %j instead of failing", (iso, zone, shown) => {
    expect(formatDue(iso, zone)).toBe(shown);
  });
});

describe("scheduleErrorMessage", () => {
  it.each(Object.entries(ERROR_MESSAGES))("code %s reads its own text", (code, text) => {
    expect(scheduleErrorMessage(new ApiError("raw", 409, code))).toBe(text);
    expect(scheduleErrorMessage({ error: "raw", status: 409, code })).toBe(text);
  });

  it.each([
    [new ApiError("Cloud says no.", 400, "other_code"), "Cloud says no."],
    [{ error: "From the update.", status: 502 }, "From the update."],
    [new Error("Network is down."), "Network is down."],
    ["a bare text", "Scheduled work is unavailable. Please try again."],
    [new Error(""), "Scheduled work is unavailable. Please try again."],
  ])("%j reads %j", (error, text) => {
    expect(scheduleErrorMessage(error)).toBe(text);
  });
});

describe("patchSchedule", () => {
  it("answers ok, or the failure with its status and code, and never throws", async () => {
    const api = vi.fn().mockResolvedValueOnce(null);
    await expect(patchSchedule(api, "a/b", { revision: 2 })).resolves.toEqual({ ok: true });
    expect(api).toHaveBeenCalledWith("/schedules/a%2Fb", { revision: 2 }, { method: "PATCH" });

    api.mockRejectedValueOnce(new ApiError("Changed.", 409, "schedule_revision_conflict"));
    await expect(patchSchedule(api, "s", {})).resolves.toEqual({ error: "Changed.", status: 409, code: "schedule_revision_conflict" });
    api.mockRejectedValueOnce("connection reset");
    await expect(patchSchedule(api, "s", {})).resolves.toEqual({
      error: "Could not confirm the update. Reload before retrying.",
      status: 502,
    });
  });
});

describe("sameValue", () => {
  it.each([
    [{ a: 1, b: [1, { c: "x", d: null }] }, { b: [1, { d: null, c: "x" }], a: 1 }, true],
    [{ a: [1, 2] }, { a: [2, 1] }, false],
    [{ a: 1 }, { a: 1, b: undefined }, false],
    [{ a: [] }, { a: {} }, false],
    [null, {}, false],
  ])("%j and %j alike: %s", (a, b, same) => {
    expect(sameValue(a, b)).toBe(same);
  });
});
