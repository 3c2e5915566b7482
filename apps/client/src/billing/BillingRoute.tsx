import { BillingProvider } from "./BillingProvider";
import { BillingScreen } from "./BillingScreen";

/** The route "billing": the screen inside the provider of its billing state. */
export function BillingRoute({ plansUrl }: { plansUrl: string }) {
  return (
    <BillingProvider authenticated plansUrl={plansUrl}>
      <BillingScreen />
    </BillingProvider>
  );
}
