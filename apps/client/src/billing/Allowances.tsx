import { asRecord, type JsonRecord } from "../cloud/readers";
import { PageCard } from "../ui/PageCard";
import text from "../ui/text.module.css";
import { Fact, Facts, countText } from "./Fact";
import { formatBillingDate } from "./format";

export function Allowances({ summary }: { summary: JsonRecord }) {
  if (summary.generationAllowance === undefined || summary.generationAllowance === null) return null;
  const allowance = asRecord(summary.generationAllowance);
  return (
    <PageCard aria-labelledby="billing-allowances">
      <h2 id="billing-allowances">Image &amp; video allowances</h2>
      <p className={text.muted}>Resets {formatBillingDate(allowance.endsAt)} (UTC)</p>
      <Facts>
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
      </Facts>
    </PageCard>
  );
}
