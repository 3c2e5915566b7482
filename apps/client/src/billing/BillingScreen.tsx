import { RefreshCw } from "lucide-react";
import { InternalLink } from "../navigation/links/InternalLink";
import { Button } from "../ui/Button";
import { PageFrame, PageHeading } from "../ui/Page";
import { Allowances } from "./Allowances";
import { BillingNotice } from "./BillingNotice";
import styles from "./BillingScreen.module.css";
import { useBilling } from "./context";
import { CreditBalance } from "./CreditBalance";
import { PlanSection } from "./PlanSection";
import { UsageBreakdown } from "./UsageBreakdown";
import { usePortal } from "./usePortal";
import { useUsage } from "./useUsage";

/** What the cloud's billing service reports about the account, formatted and explained. */
export function BillingScreen() {
  const { summary, loading, error, refresh, pricingUrl } = useBilling();
  const { usage, retry } = useUsage(summary);
  const portal = usePortal();
  const again = () => void refresh();
  return (
    <PageFrame data-testid="billing-screen">
      <PageHeading
        eyebrow="YOUR CORVANTA PLAN"
        title="Usage & Billing"
        line="Your plan, remaining credits, and usage."
        actions={
          <Button variant="secondary" disabled={loading} onClick={again}>
            <RefreshCw aria-hidden="true" size={15} />
            {loading ? "Refreshing…" : "Refresh"}
          </Button>
        }
      />
      <BillingNotice error={error} plansUrl={pricingUrl} onRetry={again} />
      <BillingNotice error={portal.error} plansUrl={pricingUrl} onRetry={() => void portal.open()} />
      {!summary && error === undefined ? <p role="status">Loading usage and billing…</p> : null}
      {summary ? (
        <>
          <PlanSection summary={summary} plansUrl={pricingUrl} opening={portal.opening} onPortal={() => void portal.open()} />
          <CreditBalance summary={summary} />
          <Allowances summary={summary} />
          <UsageBreakdown usage={usage} onRetry={retry} />
        </>
      ) : null}
      <p className={styles.closing}>
        Codex and Claude subscriptions are managed separately in{" "}
        <InternalLink href="/customize/agents">Agent subscriptions</InternalLink>. Corvanta credits cover your plan’s
        usage.
      </p>
    </PageFrame>
  );
}
