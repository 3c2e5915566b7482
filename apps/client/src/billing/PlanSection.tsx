import { ArrowUpRight } from "lucide-react";
import { asRecord, type JsonRecord } from "../cloud/readers";
import { ExternalLink } from "../navigation/links/ExternalLink";
import { planName, planState } from "./format";
import { PlanNotices } from "./PlanNotices";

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
    <section className="billing-card billing-plan" aria-labelledby="billing-plan-name">
      <div className="billing-plan-head">
        <h2 id="billing-plan-name">{planName(key)}</h2>
        <span className="billing-badge">{planState(summary)}</span>
      </div>
      <div className="billing-actions">
        {summary.customerConfigured === true ? (
          <button type="button" className="secondary-button" disabled={opening} onClick={onPortal}>
            {opening ? "Opening payment settings…" : "Manage payment settings"}
            <ArrowUpRight aria-hidden="true" size={15} />
          </button>
        ) : null}
        <ExternalLink href={plansUrl} className="secondary-button">
          View plans
          <ArrowUpRight aria-hidden="true" size={15} />
        </ExternalLink>
      </div>
      <PlanNotices summary={summary} plansUrl={plansUrl} />
    </section>
  );
}
