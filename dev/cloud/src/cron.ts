// Five-field cron expressions evaluated in an IANA time zone: lists, ranges, steps, "*", and the
// weekday and month names. Missing local times are skipped, repeated ones run at the first.

interface Fields {
  minutes: Set<number>;
  hours: Set<number>;
  days: Set<number>;
  months: Set<number>;
  weekdays: Set<number>;
  anyDay: boolean;
  anyWeekday: boolean;
}

const WEEKDAY_NAMES = ["SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"];
const MONTH_NAMES = ["JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"];
const SEARCH_DAYS = 5 * 366;

function value(text: string, names: string[], offset: number): number {
  const named = names.indexOf(text.toUpperCase());
  if (named >= 0) return named + offset;
  return /^\d{1,2}$/.test(text) ? Number(text) : NaN;
}

function field(text: string, min: number, max: number, names: string[] = [], offset = 0): Set<number> | null {
  const out = new Set<number>();
  for (const item of text.split(",")) {
    const match = /^([^/]+)(?:\/(\d{1,2}))?$/.exec(item);
    if (!match) return null;
    const step = match[2] === undefined ? 1 : Number(match[2]);
    let from: number;
    let to: number;
    if (match[1] === "*") [from, to] = [min, max];
    else {
      const [a, b] = match[1].split("-");
      from = value(a, names, offset);
      to = b === undefined ? (match[2] === undefined ? from : max) : value(b, names, offset);
    }
    if (!(step >= 1) || !(from >= min) || !(to <= max) || !(from <= to)) return null;
    for (let v = from; v <= to; v += step) out.add(v);
  }
  return out;
}

export function parseCron(expression: string): Fields | null {
  const parts = expression.trim().split(/\s+/);
  if (parts.length !== 5) return null;
  const minutes = field(parts[0], 0, 59);
  const hours = field(parts[1], 0, 23);
  const days = field(parts[2], 1, 31);
  const months = field(parts[3], 1, 12, MONTH_NAMES, 1);
  const weekdays = field(parts[4], 0, 7, WEEKDAY_NAMES);
  if (!minutes || !hours || !days || !months || !weekdays) return null;
  if (weekdays.delete(7)) weekdays.add(0);
  return { minutes, hours, days, months, weekdays, anyDay: parts[2] === "*", anyWeekday: parts[4] === "*" };
}

const formats = new Map<string, Intl.DateTimeFormat>();

/** The wall-clock reading of an instant in the zone, as if it were UTC. */
function wallClock(instant: number, zone: string): number {
  let format = formats.get(zone);
  if (!format) {
    format = new Intl.DateTimeFormat("en-US", {
      timeZone: zone,
      hourCycle: "h23",
      year: "numeric",
      month: "numeric",
      day: "numeric",
      hour: "numeric",
      minute: "numeric",
    });
    formats.set(zone, format);
  }
  const parts = Object.fromEntries(format.formatToParts(instant).map((part) => [part.type, Number(part.value)]));
  return Date.UTC(parts.year, parts.month - 1, parts.day, parts.hour, parts.minute);
}

/** The first instant whose local reading is the wall time, or null inside a skipped hour. */
function instantOf(wall: number, zone: string): number | null {
  const offsets = new Set([-864e5, 0, 864e5].map((shift) => wallClock(wall + shift, zone) - (wall + shift)));
  const found = [...offsets].map((offset) => wall - offset).filter((instant) => wallClock(instant, zone) === wall);
  return found.length === 0 ? null : Math.min(...found);
}

/** The first due instant strictly after `after` (ms), or null when none comes within five years. */
export function nextCronTime(expression: string, zone: string, after: number): number | null {
  const fields = parseCron(expression);
  if (!fields) return null;
  const start = wallClock(after, zone);
  const hours = [...fields.hours].sort((a, b) => a - b);
  const minutes = [...fields.minutes].sort((a, b) => a - b);
  const first = new Date(start);
  for (let offset = -1; offset <= SEARCH_DAYS; offset++) {
    const day = new Date(Date.UTC(first.getUTCFullYear(), first.getUTCMonth(), first.getUTCDate() + offset));
    if (!fields.months.has(day.getUTCMonth() + 1)) continue;
    const byDay = fields.days.has(day.getUTCDate());
    const byWeekday = fields.weekdays.has(day.getUTCDay());
    const matches = fields.anyDay || fields.anyWeekday ? byDay && byWeekday : byDay || byWeekday;
    if (!matches) continue;
    for (const hour of hours) {
      for (const minute of minutes) {
        const wall = day.getTime() + (hour * 60 + minute) * 60_000;
        if (wall < start - 3 * 36e5) continue;
        const instant = instantOf(wall, zone);
        if (instant !== null && instant > after) return instant;
      }
    }
  }
  return null;
}
