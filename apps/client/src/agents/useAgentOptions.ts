import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { AgentOptionsStore, type AgentOptionsSnapshot } from "./AgentOptionsStore";

/** One composer's agent options, loaded through whichever session client is current. */
export function useAgentOptions(client: CloudClient | null): { store: AgentOptionsStore; snapshot: AgentOptionsSnapshot } {
  const current = useRef(client);
  const [store] = useState(
    () =>
      new AgentOptionsStore(async (path, body, signal) => {
        const active = current.current;
        if (!active) throw new Error("Sign in to manage your workspace.");
        return active.json(`/api${path}`, body, signal);
      }),
  );
  useEffect(() => {
    current.current = client;
    if (client) void store.refresh();
    // A new client must not inherit the old one's loads or cache.
    return () => store.dispose();
  }, [client, store]);
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);
  return { store, snapshot };
}
