import type { ConnectionFactory } from "../auth/connections";
import { BrowserConnectionStore } from "./BrowserConnectionStore";
import { ComputerConnectionStore } from "./ComputerConnectionStore";
import type { ComputerLinks } from "./computerLinks";

/** The real stores, one pair per session; pairing links pair through the session's My Computer store. */
export function connectionStores(links: ComputerLinks): ConnectionFactory {
  return {
    createBrowser: (client) => new BrowserConnectionStore(client),
    createComputer: (client, account) => {
      const store = new ComputerConnectionStore(client);
      links.attach(store, account);
      return store;
    },
  };
}
