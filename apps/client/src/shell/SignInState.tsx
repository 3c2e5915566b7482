import { ArrowRight } from "lucide-react";
import { useAuth } from "../auth/useAuth";
import { BrandMark } from "../ui/BrandMark";
import { Button } from "../ui/Button";
import { cx } from "../ui/cx";
import { EmptyState } from "../ui/EmptyState";
import { pageTitleClass } from "../ui/Page";
import styles from "./SignInState.module.css";

export function SignInState() {
  const { busy, signIn } = useAuth();
  return (
    <EmptyState className={cx("sign-in-state", styles.state)}>
      <BrandMark className={styles.mark} />
      <h1 className={cx(pageTitleClass, styles.title)}>Your work, wherever you are.</h1>
      <p>Sign in with your existing Corvanta account to see your tasks and files.</p>
      <Button variant="primary" disabled={busy} onClick={signIn}>
        Continue with Corvanta <ArrowRight aria-hidden="true" size={16} />
      </Button>
    </EmptyState>
  );
}
