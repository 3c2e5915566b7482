import type { ReactNode } from "react";

// Waiting for its screen: the billing state provider around BillingScreen.
export function BillingProvider({ children }: { authenticated: boolean; plansUrl: string; children?: ReactNode }) {
  return <>{children}</>;
}
