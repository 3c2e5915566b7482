import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { BrowserConnectionStore } from "./BrowserConnectionStore";
import { BrowserConnectFlow, type ConnectSnapshot } from "./BrowserConnectFlow";

/** The card's own connect flow; leaving the card cancels a running search. */
export function useBrowserConnect(
  store: BrowserConnectionStore | null,
  sessionBusy: boolean,
  accountId: string | null,
): { flow: BrowserConnectFlow; connect: ConnectSnapshot } {
  const latest = useRef({ store, sessionBusy, accountId });
  useEffect(() => {
    latest.current = { store, sessionBusy, accountId };
  }, [store, sessionBusy, accountId]);
  const [flow] = useState(
    () =>
      new BrowserConnectFlow({
        store: () => latest.current.store,
        sessionBusy: () => latest.current.sessionBusy,
        accountId: () => latest.current.accountId,
      }),
  );
  useEffect(() => () => flow.abort(), [flow]);
  const connect = useSyncExternalStore(flow.subscribe, flow.getSnapshot);
  return { flow, connect };
}
