import { asRecord, type JsonRecord } from "../cloud/readers";
import { countText, Fact } from "./Fact";
import { formatBillingDate } from "./format";

export function Allowances({ summary }: { summary: JsonRecord }) {
  if (summary.generationAllowance === undefined || summary.generationAllowance === null) return null;
  const allowance = asRecord(summary.generationAllowance);
  return (
    <section className="billing-card" aria-labelledby="billing-allowances">
      <h2 id="billing-allowances">Image &amp; video allowances</h2>
      <p className="muted">Resets {formatBillingDate(allowance.endsAt)} (UTC)</p>
      <dl className="billing-facts">
        <Fact
          label="Images remaining"
          value={countText(allowance.imageRemaining)}
          detail={`${countText(allowance.imageUsed)} used · ${countText(allowance.imageLimit)} included`}
        />
        <Fact
          label="Videos remaining"
          value={countText(allowance.videoRemaining)}
          detail={`${countText(allowance.videoUsed)} used · ${countText(allowance.videoLimit)} included`}
        />
      </dl>
    </section>
  );
}
