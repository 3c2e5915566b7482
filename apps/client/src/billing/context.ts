import { createContext, useContext } from "react";
import type { JsonRecord } from "../cloud/readers";

export interface BillingState {
  summary?: JsonRecord;
  loading: boolean;
  error?: unknown;
}

export interface BillingValue extends BillingState {
  refresh: (force?: boolean) => Promise<void>;
  pricingUrl: string;
}

export const BillingContext = createContext<BillingValue | null>(null);

export function useBilling(): BillingValue {
  const value = useContext(BillingContext);
  if (!value) throw new Error("BillingProvider is missing.");
  return value;
}
