import { asRecord, type JsonRecord } from "../cloud/readers";
import { countText, Fact } from "./Fact";
import { formatBillingDate, formatCredits } from "./format";

export function CreditBalance({ summary }: { summary: JsonRecord }) {
  const credits = asRecord(summary.credits);
  const remaining = credits.remainingCreditsMicros;
  return (
    <section className="billing-card" aria-label="Credit balance">
      <p className="billing-label">Credits remaining</p>
      <p className="billing-balance">{formatCredits(remaining)}</p>
      {typeof remaining === "number" && remaining < 0 ? <p className="muted">Balance includes overage</p> : null}
      <dl className="billing-facts">
        <Fact label="Used" value={formatCredits(credits.consumedCreditsMicros)} />
        <Fact label="Included" value={formatCredits(credits.includedCreditsMicros)} />
        <Fact label="Resets (UTC)" value={formatBillingDate(credits.endsAt)} />
        <Fact label="Concurrent tasks" value={countText(credits.concurrencyLimit)} />
        <Fact label="Scheduled task limit" value={countText(credits.scheduledJobLimit)} />
      </dl>
    </section>
  );
}
