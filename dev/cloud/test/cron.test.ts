import { describe, expect, it } from "vitest";
import { nextCronTime, parseCron } from "../src/cron";

const at = (iso: string) => Date.parse(iso);
const next = (expression: string, zone: string, after: string) => {
  const time = nextCronTime(expression, zone, at(after));
  return time === null ? null : new Date(time).toISOString();
};

describe("nextCronTime", () => {
  it.each([
    ["0 9 * * *", "UTC", "2026-12-14T08:59:00Z", "2026-12-14T09:00:00.000Z"],
    ["0 9 * * *", "UTC", "2026-12-14T09:00:00Z", "2026-12-15T09:00:00.000Z"],
    ["5 9 * * MON-FRI", "UTC", "2026-12-18T10:00:00Z", "2026-12-21T09:05:00.000Z"],
    ["0 9 * * *", "Europe/Berlin", "2026-12-14T00:00:00Z", "2026-12-14T08:00:00.000Z"],
    ["0 9 * * *", "Europe/Berlin", "2026-07-14T00:00:00Z", "2026-07-14T07:00:00.000Z"],
    ["*/15 * * * *", "UTC", "2026-12-14T08:01:00Z", "2026-12-14T08:15:00.000Z"],
    ["0 0 29 2 *", "UTC", "2026-03-01T00:00:00Z", "2028-02-29T00:00:00.000Z"],
    ["0 12 1 * 0", "UTC", "2026-12-14T13:00:00Z", "2026-12-20T12:00:00.000Z"],
  ])("%s in %s after %s is %s", (expression, zone, after, due) => {
    expect(next(expression, zone, after)).toBe(due);
  });

  it("skips a local time that a clock change leaves out and runs a repeated one once, at the first", () => {
    // Europe/Berlin springs forward at 02:00 on 2026-03-29 and falls back at 03:00 on 2026-10-25.
    expect(next("30 2 * * *", "Europe/Berlin", "2026-03-28T12:00:00Z")).toBe("2026-03-30T00:30:00.000Z");
    expect(next("30 2 * * *", "Europe/Berlin", "2026-10-24T12:00:00Z")).toBe("2026-10-25T00:30:00.000Z");
    expect(next("30 2 * * *", "Europe/Berlin", "2026-10-25T00:30:00Z")).toBe("2026-10-26T01:30:00.000Z");
  });

  it.each(["", "0 9 * *", "0 9 * * * *", "60 9 * * *", "0 24 * * *", "0 9 0 * *", "0 9 * 13 *", "0 9 * * FUNDAY", "a b c d e", "5-1 * * * *"])(
    "refuses %j",
    (expression) => {
      expect(parseCron(expression)).toBeNull();
      expect(nextCronTime(expression, "UTC", 0)).toBeNull();
    },
  );
});
