import type { CloudClient } from "../cloud/CloudClient";
import { ConnectionStore, INITIAL_CONNECTION, type ConnectionSnapshot, type StoreTexts } from "./ConnectionStore";
import { normaliseStatus, type NativeStatus } from "./nativeStatus";

export interface ComputerSnapshot extends ConnectionSnapshot {
  native: NativeStatus | null;
}

export const INITIAL_COMPUTER: ComputerSnapshot = { ...INITIAL_CONNECTION, native: null };
export const STATUS_EVENT = "computer.status.changed";

const TEXTS: StoreTexts = {
  area: "computer",
  codePrefix: "crvntc1.",
  unavailable: "My Computer is unavailable on this workspace.",
  checkFailed: "Couldn’t check your computer connection.",
  signInAgain: "Sign in again to manage your computer connection.",
  wait: "Wait for the computer connection update to finish, then try again.",
  updateFailed: "Couldn’t update your computer connection.",
  notConfirmed: "Computer disconnection was not confirmed. Please retry.",
};

const core = () => import("../platform/core");

/** My Computer of one session: the cloud's connection state beside the native companion's status. */
export class ComputerConnectionStore extends ConnectionStore<ComputerSnapshot> {
  private unwatch: (() => void) | null = null;

  constructor(client: CloudClient) {
    super(client, INITIAL_COMPUTER, TEXTS);
  }

  pair(): Promise<void> {
    return this.mutate(async () => {
      const grant = await this.grant();
      this.update({ state: "connecting", pairing: grant });
      this.stopIfDisposed();
      try {
        await (await core()).invoke("computer_native_pair", { pairingCode: grant.code });
        this.update({ pairing: null });
      } catch (error) {
        this.update({ pairing: null, state: "error" });
        throw error;
      }
      await this.refreshNative();
    });
  }

  /** Pairs with a code that came from elsewhere (a pairing link); the cloud does not check it first. */
  pairWithCode(code: string): Promise<void> {
    return this.mutate(async () => {
      this.update({ state: "connecting", pairing: null });
      try {
        await (await core()).invoke("computer_native_pair", { pairingCode: code });
      } catch (error) {
        this.update({ state: "error" });
        throw error;
      }
      await this.refreshNative();
    });
  }

  /** Reads the companion's status; any failure forgets it. Kept whatever `version` says. */
  async refreshNative(refreshPermissions = false): Promise<void> {
    if (this.isDisposed) return;
    try {
      const status = await (await core()).invoke("computer_native_status", { refreshPermissions });
      this.update({ native: normaliseStatus(status) });
    } catch {
      this.update({ native: null });
    }
  }

  protected override refreshBeside(): Promise<void> {
    return this.refreshNative(true);
  }

  protected override onStart(): void {
    void core()
      .then((platform) => platform.listen(STATUS_EVENT, () => void this.refreshNative()))
      .then(
        (stop) => {
          if (this.isDisposed) stop();
          else this.unwatch = stop;
        },
        () => undefined,
      );
  }

  protected override onDispose(): void {
    this.unwatch?.();
    this.unwatch = null;
  }

  protected override async beforeRevoke(): Promise<void> {
    try {
      await (await core()).invoke("computer_native_disconnect");
    } catch {
      // The cloud revoke below still ends the pairing.
    }
  }

  protected override afterRevoke(): Promise<void> {
    return this.refreshNative();
  }
}
