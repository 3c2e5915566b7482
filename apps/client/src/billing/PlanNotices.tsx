import { asRecord, type JsonRecord } from "../cloud/readers";
import { ExternalLink } from "../navigation/links/ExternalLink";
import { InternalLink } from "../navigation/links/InternalLink";
import notice from "./BillingNotice.module.css";
import { entitlementsOf, formatBillingDate, planName } from "./format";

const PAYMENT_TROUBLE = new Set(["past_due", "unpaid", "incomplete"]);

export function hasPaymentProblem(summary: JsonRecord): boolean {
  const subscription = asRecord(summary.subscription);
  return subscription.paymentStatus === "failed" || PAYMENT_TROUBLE.has(subscription.status as string);
}

/** The plan's conditions that need the user's attention, each only while it holds. */
export function PlanNotices({ summary, plansUrl }: { summary: JsonRecord; plansUrl: string }) {
  const subscription = asRecord(summary.subscription);
  const credits = summary.credits === undefined || summary.credits === null ? undefined : asRecord(summary.credits);
  const paymentProblem = hasPaymentProblem(summary);
  const hosted = entitlementsOf(summary).some((item) => item.capability === "hosted_jobs" && item.status === "active");
  const plans = (
    <ExternalLink href={plansUrl}>
      View plans
    </ExternalLink>
  );
  const remaining = credits?.remainingCreditsMicros;
  return (
    <>
      {typeof summary.complimentaryPlanKey === "string" ? (
        <p className={notice.notice}>
          Complimentary plan eligibility: {planName(summary.complimentaryPlanKey)}. Manage activation on the website.
        </p>
      ) : null}
      {subscription.cancelAtPeriodEnd === true ? (
        <p className={notice.notice}>Your plan ends {formatBillingDate(subscription.currentPeriodEnd)}.</p>
      ) : null}
      {paymentProblem ? (
        <p className={notice.notice} role="status">
          <strong>Payment needs attention.</strong> Update your payment method in payment settings.
          {summary.customerConfigured ? null : <> {plans}</>}
        </p>
      ) : null}
      {!hosted && !paymentProblem ? <p className={notice.notice}>Choose a plan to run hosted tasks. {plans}</p> : null}
      {typeof remaining === "number" && remaining <= 0 ? (
        <p className={notice.notice} role="status">
          <strong>Credits exhausted.</strong> View plans or wait for the reset on {formatBillingDate(credits?.endsAt)}.{" "}
          {plans}
        </p>
      ) : null}
      {credits?.managedTernixCapReached === true ? (
        <p className={notice.notice} role="status">
          <strong>Managed Ternix limit reached.</strong> Wait for the reset or{" "}
          <InternalLink href="/customize/agents">connect Codex or Claude</InternalLink> to use your agent subscription.
          Infrastructure credits still apply.
        </p>
      ) : null}
    </>
  );
}
