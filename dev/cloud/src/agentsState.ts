// What the stand-in reports about agents; tests change it to script the composer's choices.

export interface AgentsState {
  ternixModels: unknown[];
  /** Connector records as "/api/coordinator/connectors" lists them. */
  connectors: Array<Record<string, unknown>>;
  /** The subscription status's `connection` per provider ("codex", "claude"). */
  subscriptions: Record<string, Record<string, unknown>>;
}

export function createAgentsState(): AgentsState {
  return {
    ternixModels: [
      { id: "ternix-pro", label: "Ternix Pro", thinkingLevels: ["low", "medium", "high"], isDefault: true },
      { id: "ternix-fast", label: "Ternix Fast", thinkingLevels: ["fast"], isDefault: false },
    ],
    connectors: [],
    subscriptions: {},
  };
}
