import { useMemo, useSyncExternalStore } from "react";
import { useAuth } from "../auth/useAuth";
import { BrowserConnectionStore, INITIAL_BROWSER, type BrowserSnapshot } from "./BrowserConnectionStore";
import { ComputerConnectionStore, INITIAL_COMPUTER, type ComputerSnapshot } from "./ComputerConnectionStore";

const subscribeToNothing = () => () => undefined;
const signedOutBrowser = () => INITIAL_BROWSER;
const signedOutComputer = () => INITIAL_COMPUTER;

export type BrowserConnectionView = BrowserSnapshot & { store: BrowserConnectionStore | null };
export type ComputerConnectionView = ComputerSnapshot & { store: ComputerConnectionStore | null };

/** The session's My Browser snapshot and store; signed out, the initial snapshot and no store. */
export function useBrowserConnection(): BrowserConnectionView {
  const { browser } = useAuth();
  const store = browser instanceof BrowserConnectionStore ? browser : null;
  const snapshot = useSyncExternalStore(store ? store.subscribe : subscribeToNothing, store ? store.getSnapshot : signedOutBrowser);
  return useMemo(() => ({ ...snapshot, store }), [snapshot, store]);
}

/** The session's My Computer snapshot and store; signed out, the initial snapshot and no store. */
export function useComputerConnection(): ComputerConnectionView {
  const { computer } = useAuth();
  const store = computer instanceof ComputerConnectionStore ? computer : null;
  const snapshot = useSyncExternalStore(store ? store.subscribe : subscribeToNothing, store ? store.getSnapshot : signedOutComputer);
  return useMemo(() => ({ ...snapshot, store }), [snapshot, store]);
}
