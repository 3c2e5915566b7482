import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useAuth } from "../auth/useAuth";
import { BillingContext, type BillingState, type BillingValue } from "./context";
import { validSummary } from "./format";
import { billingRequest } from "./request";

interface Props {
  authenticated: boolean;
  plansUrl: string;
  children?: ReactNode;
}

interface Load {
  controller: AbortController;
  done: Promise<void>;
}

/** Loads the billing summary once at a time and hands it to the screen below. */
export function BillingProvider({ authenticated, plansUrl, children }: Props) {
  const { client } = useAuth();
  const [state, setState] = useState<BillingState>({ loading: true });
  const running = useRef<Load | null>(null);

  const refresh = useCallback(
    (force = false): Promise<void> => {
      if (!authenticated) return Promise.resolve();
      if (running.current && !force) return running.current.done;
      running.current?.controller.abort();
      const controller = new AbortController();
      setState((previous) => ({ ...previous, loading: true, error: undefined }));
      const done = (async () => {
        try {
          const summary = validSummary(await billingRequest(client, "summary", { signal: controller.signal }));
          if (!controller.signal.aborted) setState({ summary, loading: false });
        } catch (error) {
          if (!controller.signal.aborted) setState({ error, loading: false });
        } finally {
          if (running.current?.controller === controller) running.current = null;
        }
      })();
      running.current = { controller, done };
      return done;
    },
    [authenticated, client],
  );

  useEffect(() => {
    void refresh(true);
    return () => {
      running.current?.controller.abort();
      running.current = null;
    };
  }, [refresh]);

  const value = useMemo<BillingValue>(() => ({ ...state, refresh, pricingUrl: plansUrl }), [state, refresh, plansUrl]);
  return <BillingContext.Provider value={value}>{children}</BillingContext.Provider>;
}
