import { asRecord, type JsonRecord } from "../cloud/readers";
import { PageCard } from "../ui/PageCard";
import text from "../ui/text.module.css";
import styles from "./CreditBalance.module.css";
import { Fact, Facts, countText } from "./Fact";
import { formatBillingDate, formatCredits } from "./format";

export function CreditBalance({ summary }: { summary: JsonRecord }) {
  const credits = asRecord(summary.credits);
  const remaining = credits.remainingCreditsMicros;
  return (
    <PageCard aria-label="Credit balance">
      <p className={styles.label}>Credits remaining</p>
      <p className={styles.balance} data-testid="credit-balance">{formatCredits(remaining)}</p>
      {typeof remaining === "number" && remaining < 0 ? <p className={text.muted}>Balance includes overage</p> : null}
      <Facts>
        <Fact label="Used" value={formatCredits(credits.consumedCreditsMicros)} />
        <Fact label="Included" value={formatCredits(credits.includedCreditsMicros)} />
        <Fact label="Resets (UTC)" value={formatBillingDate(credits.endsAt)} />
        <Fact label="Concurrent tasks" value={countText(credits.concurrencyLimit)} />
        <Fact label="Scheduled task limit" value={countText(credits.scheduledJobLimit)} />
      </Facts>
    </PageCard>
  );
}
