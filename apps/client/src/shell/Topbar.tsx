import { ArrowRight, Menu } from "lucide-react";
import { useAuth } from "../auth/useAuth";
import { Button } from "../ui/Button";
import { cx } from "../ui/cx";
import { StatusDot } from "../ui/StatusDot";
import text from "../ui/text.module.css";
import styles from "./Topbar.module.css";

interface Props {
  drawerOpen: boolean;
  onOpenDrawer: () => void;
}

export function Topbar({ drawerOpen, onOpenDrawer }: Props) {
  const { client, busy, signIn } = useAuth();
  return (
    <header className={cx("topbar", styles.topbar)}>
      <Button variant="icon" className={styles.menu} aria-label="Open menu" aria-expanded={drawerOpen} onClick={onOpenDrawer}>
        <Menu aria-hidden="true" size={18} />
      </Button>
      <span className={styles.title}>
        Corvanta <span className={text.muted}>Workspace</span>
      </span>
      <span className={styles.end}>
        {client ? (
          <span className={styles.cloud}>
            <StatusDot />
            Cloud workspace
          </span>
        ) : (
          // "sign-in-button" is the hook the end-to-end tests find this button by.
          <Button className="sign-in-button" disabled={busy} onClick={signIn}>
            {busy ? "Please wait…" : "Sign in"}
            <ArrowRight aria-hidden="true" size={15} />
          </Button>
        )}
      </span>
    </header>
  );
}
