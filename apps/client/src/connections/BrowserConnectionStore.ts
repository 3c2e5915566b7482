import type { CloudClient } from "../cloud/CloudClient";
import { ConnectionStore, INITIAL_CONNECTION, type ConnectionSnapshot, type StoreTexts } from "./ConnectionStore";

export type BrowserSnapshot = ConnectionSnapshot;

export const INITIAL_BROWSER: BrowserSnapshot = INITIAL_CONNECTION;

const TEXTS: StoreTexts = {
  area: "browser",
  codePrefix: "crvnt1.",
  unavailable: "My Browser is unavailable on this workspace.",
  checkFailed: "Couldn’t check your browser connection.",
  signInAgain: "Sign in again to manage your browser.",
  wait: "Wait for the browser connection update to finish, then try again.",
  updateFailed: "Couldn’t update your browser connection.",
  notConfirmed: "Browser disconnection was not confirmed. Please retry.",
};

/** My Browser of one session: the cloud's connection state, pairing codes and revoking. */
export class BrowserConnectionStore extends ConnectionStore<BrowserSnapshot> {
  constructor(client: CloudClient) {
    super(client, INITIAL_BROWSER, TEXTS);
  }

  /** Pairs through `step`, the native pairing that receives the code. */
  pair(step: (code: string) => Promise<void>): Promise<void> {
    return this.mutate(async () => {
      const grant = await this.grant();
      this.update({ state: "connecting", pairing: grant });
      this.stopIfDisposed();
      try {
        await step(grant.code);
        this.update({ pairing: null });
      } catch (error) {
        this.update({ pairing: null, state: "error" });
        throw error;
      }
    });
  }
}
