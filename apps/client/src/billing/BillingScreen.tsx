import { RefreshCw } from "lucide-react";
import { InternalLink } from "../navigation/links/InternalLink";
import { Allowances } from "./Allowances";
import { BillingNotice } from "./BillingNotice";
import { useBilling } from "./context";
import { CreditBalance } from "./CreditBalance";
import { PlanSection } from "./PlanSection";
import { UsageBreakdown } from "./UsageBreakdown";
import { usePortal } from "./usePortal";
import { useUsage } from "./useUsage";
import "../ui/page.css";
import "./billing.css";

/** What the cloud's billing service reports about the account, formatted and explained. */
export function BillingScreen() {
  const { summary, loading, error, refresh, pricingUrl } = useBilling();
  const { usage, retry } = useUsage(summary);
  const portal = usePortal();
  const again = () => void refresh();
  return (
    <section className="screen page-frame billing-screen">
      <header className="page-heading">
        <div>
          <p className="eyebrow">YOUR CORVANTA PLAN</p>
          <h1 className="page-title">Usage &amp; Billing</h1>
          <p className="muted">Your plan, remaining credits, and usage.</p>
        </div>
        <button type="button" className="secondary-button" disabled={loading} onClick={again}>
          <RefreshCw aria-hidden="true" size={15} />
          {loading ? "Refreshing…" : "Refresh"}
        </button>
      </header>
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
      <p className="muted billing-closing">
        Codex and Claude subscriptions are managed separately in{" "}
        <InternalLink href="/customize/agents">Agent subscriptions</InternalLink>. Corvanta credits cover your plan’s
        usage.
      </p>
    </section>
  );
}
