import type { ConnectionFactory } from "../auth/connections";
import { BrowserConnectionStore } from "./BrowserConnectionStore";
import { ComputerConnectionStore } from "./ComputerConnectionStore";

/** The real stores, one pair per session. */
export const connectionStores: ConnectionFactory = {
  createBrowser: (client) => new BrowserConnectionStore(client),
  createComputer: (client) => new ComputerConnectionStore(client),
};
