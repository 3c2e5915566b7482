import { PendingScreen } from "../ui/PendingScreen";

// Waiting for its screen: a placeholder with the inputs the shell hands over.
export function BillingScreen() {
  return <PendingScreen title="Usage & Billing" />;
}
