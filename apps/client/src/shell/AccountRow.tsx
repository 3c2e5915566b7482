import { LogIn, Moon, Sun } from "lucide-react";
import { useAuth } from "../auth/useAuth";
import { navigate } from "../navigation/route";
import { Button } from "../ui/Button";
import type { Theme } from "../ui/theme";
import styles from "./AccountRow.module.css";

interface Props {
  theme: Theme;
  onTheme: (theme: Theme) => void;
}

function initial(name: string, email: string): string {
  const first = Array.from(name || email)[0];
  return first ? first.toUpperCase() : "You";
}

export function AccountRow({ theme, onTheme }: Props) {
  const { session, client, busy, signIn } = useAuth();
  const account = client && session ? session.account : null;
  const name = typeof account?.name === "string" ? account.name : "";
  const email = typeof account?.email === "string" ? account.email : "";
  const other: Theme = theme === "light" ? "dark" : "light";
  return (
    <div className={styles.row}>
      <button
        type="button"
        className={styles.account}
        disabled={busy}
        onClick={() => (account ? navigate("settings") : signIn())}
      >
        <span className={styles.avatar} aria-hidden="true">
          {account ? initial(name, email) : <LogIn size={15} />}
        </span>
        <span className={styles.lines}>
          <span className={styles.name}>{account ? name || "Your workspace" : "Make yourself at home"}</span>
          <span className={styles.email}>{email || "Sign in to Corvanta"}</span>
        </span>
      </button>
      <Button variant="icon" aria-label={`Switch to ${other} theme`} onClick={() => onTheme(other)}>
        {theme === "light" ? <Moon aria-hidden="true" size={16} /> : <Sun aria-hidden="true" size={16} />}
      </Button>
    </div>
  );
}
