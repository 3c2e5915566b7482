import { asRecord, asText } from "../cloud/readers";
import { InternalLink } from "../navigation/links/InternalLink";
import { Button } from "../ui/Button";
import { PageCard } from "../ui/PageCard";
import text from "../ui/text.module.css";
import { Fact, Facts, countText } from "./Fact";
import { formatBillingDate, formatCredits } from "./format";
import styles from "./UsageBreakdown.module.css";
import type { UsageState } from "./useUsage";

function Body({ usage, onRetry }: { usage: UsageState; onRetry: () => void }) {
  if (usage.kind === "unavailable") {
    return (
      <p className={text.muted}>
        Usage is unavailable.{" "}
        <Button onClick={onRetry}>
          Retry usage
        </Button>
      </p>
    );
  }
  if (usage.kind === "loading") return <p className={text.muted}>Loading usage…</p>;
  const reply = usage.usage;
  const start = asText(reply.periodStart);
  const end = asText(reply.periodEnd);
  const jobs = Array.isArray(reply.recentJobs) ? reply.recentJobs.map(asRecord) : [];
  return (
    <>
      <p className={text.muted}>
        {start !== "" && end !== "" ? `${formatBillingDate(start)} – ${formatBillingDate(end)} (UTC)` : "Reported usage"}
      </p>
      <Facts>
        <Fact label="AI model credits" value={formatCredits(reply.aiModelCreditsMicros)} />
        <Fact label="Cloud workspace credits" value={formatCredits(reply.cloudWorkspaceCreditsMicros)} />
        <Fact label="Metered tasks" value={countText(reply.meteredJobCount)} />
      </Facts>
      {jobs.length === 0 ? (
        <p className={text.muted}>No recent metered tasks reported.</p>
      ) : (
        <table className={styles.table}>
          <caption>Recent metered tasks</caption>
          <thead>
            <tr>
              <th scope="col">Task</th>
              <th scope="col">Last usage (UTC)</th>
              <th scope="col">Credits</th>
            </tr>
          </thead>
          <tbody>
            {jobs.map((job) => (
              <tr key={`${asText(job.jobId)}:${asText(job.runId)}`}>
                <td>
                  <InternalLink href={`/tasks/${encodeURIComponent(asText(job.sessionId))}`}>View task</InternalLink>
                </td>
                <td>{formatBillingDate(job.lastOccurredAt)}</td>
                <td>{formatCredits(job.totalCreditsMicros)}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </>
  );
}

export function UsageBreakdown({ usage, onRetry }: { usage: UsageState; onRetry: () => void }) {
  return (
    <PageCard aria-labelledby="billing-usage">
      <h2 id="billing-usage">Usage breakdown</h2>
      <Body usage={usage} onRetry={onRetry} />
    </PageCard>
  );
}
