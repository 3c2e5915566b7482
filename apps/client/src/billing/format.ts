import { asRecord, asText, type JsonRecord } from "../cloud/readers";

const MICROS_PER_HUNDREDTH = 10_000n;
const GROUPING = new Intl.NumberFormat("en-US");
const DATE = new Intl.DateTimeFormat("en-US", { dateStyle: "medium", timeZone: "UTC" });

/**
 * Micro-credits as credits with at most two decimals, rounded half up on the magnitude.
 * BigInt keeps the rounding exact where the sum would pass 2^53.
 */
export function formatCredits(micros: unknown): string {
  if (typeof micros !== "number" || !Number.isSafeInteger(micros)) return "Unavailable";
  const magnitude = BigInt(Math.abs(micros));
  const hundredths = (magnitude + MICROS_PER_HUNDREDTH / 2n) / MICROS_PER_HUNDREDTH;
  const whole = GROUPING.format(hundredths / 100n);
  const fraction = (hundredths % 100n).toString().padStart(2, "0").replace(/0+$/, "");
  const sign = micros < 0 && hundredths !== 0n ? "-" : "";
  return `${sign}${whole}${fraction === "" ? "" : `.${fraction}`}`;
}

export function formatBillingDate(date: unknown): string {
  const text = asText(date);
  if (text === "") return "Unavailable";
  const at = new Date(text);
  return Number.isNaN(at.getTime()) ? "Unavailable" : DATE.format(at);
}

/** A plan key as words: pro_monthly reads Pro Monthly. */
export function planName(key: unknown): string {
  const parts = asText(key)
    .split(/[-_\s]+/)
    .filter((part) => part !== "");
  if (parts.length === 0) return "No active plan";
  return parts.map((part) => part.charAt(0).toUpperCase() + part.slice(1)).join(" ");
}

export function entitlementsOf(summary: JsonRecord): JsonRecord[] {
  return Array.isArray(summary.entitlements) ? summary.entitlements.map(asRecord) : [];
}

export function planState(summary: JsonRecord): string {
  const subscription = summary.subscription;
  if (typeof subscription === "object" && subscription !== null && !Array.isArray(subscription)) {
    const record = asRecord(subscription);
    return record.paymentStatus === "failed" ? "Payment issue" : planName(record.status);
  }
  const complimentary = entitlementsOf(summary).some(
    (entitlement) => entitlement.status === "active" && entitlement.sourceType === "manual",
  );
  if (complimentary) return "Complimentary access";
  return summary.credits !== undefined && summary.credits !== null ? "Active" : "Not active";
}

/** The summary reply when it has the form the screen relies on. */
export function validSummary(value: unknown): JsonRecord {
  const record = asRecord(value);
  if (!Array.isArray(record.entitlements) || typeof record.customerConfigured !== "boolean") {
    throw new Error("Invalid billing response.");
  }
  return record;
}
