import { ArrowUpRight } from "lucide-react";
import { asRecord, type JsonRecord } from "../cloud/readers";
import { ExternalLink } from "../navigation/links/ExternalLink";
import { Badge } from "../ui/Badge";
import { Button, buttonClass } from "../ui/Button";
import { PageCard } from "../ui/PageCard";
import { planName, planState } from "./format";
import { PlanNotices } from "./PlanNotices";
import styles from "./PlanSection.module.css";

interface Props {
  summary: JsonRecord;
  plansUrl: string;
  opening: boolean;
  onPortal: () => void;
}

export function PlanSection({ summary, plansUrl, opening, onPortal }: Props) {
  const creditsKey = asRecord(summary.credits).planKey;
  const key = typeof creditsKey === "string" && creditsKey !== "" ? creditsKey : asRecord(summary.subscription).planKey;
  return (
    <PageCard aria-labelledby="billing-plan-name" data-testid="billing-plan">
      <div className={styles.head}>
        <h2 id="billing-plan-name">{planName(key)}</h2>
        <Badge tone="accent" flat>
          {planState(summary)}
        </Badge>
      </div>
      <div className={styles.actions}>
        {summary.customerConfigured === true ? (
          <Button variant="secondary" disabled={opening} onClick={onPortal}>
            {opening ? "Opening payment settings…" : "Manage payment settings"}
            <ArrowUpRight aria-hidden="true" size={15} />
          </Button>
        ) : null}
        <ExternalLink href={plansUrl} className={buttonClass("secondary")}>
          View plans
          <ArrowUpRight aria-hidden="true" size={15} />
        </ExternalLink>
      </div>
      <PlanNotices summary={summary} plansUrl={plansUrl} />
    </PageCard>
  );
}
