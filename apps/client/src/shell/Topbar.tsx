import { ArrowRight, Menu } from "lucide-react";
import { useAuth } from "../auth/useAuth";

interface Props {
  drawerOpen: boolean;
  onOpenDrawer: () => void;
}

export function Topbar({ drawerOpen, onOpenDrawer }: Props) {
  const { client, busy, signIn } = useAuth();
  return (
    <header className="topbar">
      <button
        type="button"
        className="icon-button menu-button"
        aria-label="Open menu"
        aria-expanded={drawerOpen}
        onClick={onOpenDrawer}
      >
        <Menu aria-hidden="true" size={18} />
      </button>
      <span className="topbar-title">
        Corvanta <span className="muted">Workspace</span>
      </span>
      <span className="topbar-end">
        {client ? (
          <span className="cloud-status">
            <span className="status-dot" aria-hidden="true" />
            Cloud workspace
          </span>
        ) : (
          <button type="button" className="text-button sign-in-button" disabled={busy} onClick={signIn}>
            {busy ? "Please wait…" : "Sign in"}
            <ArrowRight aria-hidden="true" size={15} />
          </button>
        )}
      </span>
    </header>
  );
}
