import { useCallback, useSyncExternalStore } from "react";
import { useAuth } from "../auth/useAuth";
import { asRecord } from "../cloud/readers";

const unsubscribed = () => () => undefined;

/**
 * Whether My Browser is connected, read from the session's My Browser store. Staying subscribed is
 * what keeps that store polling while a composer is on screen.
 */
export function useComposerBrowser(): { connected: boolean } {
  const { browser } = useAuth();
  const subscribe = useCallback((listener: () => void) => (browser ? browser.subscribe(listener) : () => undefined), [browser]);
  const state = useSyncExternalStore(browser ? subscribe : unsubscribed, () =>
    browser ? asRecord(browser.getSnapshot()).state : undefined,
  );
  return { connected: state === "connected" };
}
