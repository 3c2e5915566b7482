import type { Account } from "../auth/types";
import { navigate } from "../navigation/route";
import { pairFromLink, parseComputerPairLink, type LinkPairing } from "./pairLink";

interface Attached {
  store: LinkPairing & { readonly isDisposed: boolean };
  account: string;
}

function accountLabel(account: Account): string {
  if (typeof account.email === "string" && account.email !== "") return account.email;
  return typeof account.name === "string" ? account.name : "";
}

/**
 * The computer pairing link: it pairs through the current session's My Computer store, or waits
 * for the next session when none is signed in (a later link replaces an earlier one).
 */
export class ComputerLinks {
  private attached: Attached | null = null;
  private pending: string | null = null;

  readonly take = (url: string): boolean => {
    const code = parseComputerPairLink(url);
    if (code === null) return false;
    const current = this.current();
    if (current) this.pair(current, code);
    else this.pending = code;
    return true;
  };

  /** A session's store; a code that waited for a session pairs through it now. */
  attach(store: Attached["store"], account: Account): void {
    this.attached = { store, account: accountLabel(account) };
    const code = this.pending;
    this.pending = null;
    if (code !== null) this.pair(this.attached, code);
  }

  private current(): Attached | null {
    return this.attached && !this.attached.store.isDisposed ? this.attached : null;
  }

  private pair(target: Attached, code: string): void {
    navigate("customize/connectors");
    void pairFromLink(target.store, code, target.account, () => this.current()?.store ?? null).catch(() => undefined);
  }
}
