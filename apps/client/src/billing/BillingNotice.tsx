import { useAuth } from "../auth/useAuth";
import { ApiError } from "../cloud/ApiError";
import { Button } from "../ui/Button";
import { cx } from "../ui/cx";
import { BillingLink } from "./BillingLink";
import styles from "./BillingNotice.module.css";
import { billingCodeHelp } from "./codes";

interface Props {
  error: unknown;
  plansUrl: string;
  onRetry: () => void;
}

/** A billing failure in words the user can act on. */
export function BillingNotice({ error, plansUrl, onRetry }: Props) {
  const { busy, signIn } = useAuth();
  if (error === undefined) return null;
  const help = error instanceof ApiError ? billingCodeHelp(error.code, plansUrl) : undefined;
  if (help?.link && help.action) {
    return (
      <p className={cx(styles.notice, styles.onScreen)} role="alert">
        {help.message} <BillingLink href={help.link}>{help.action}</BillingLink>
      </p>
    );
  }
  if (error instanceof ApiError && error.status === 401) {
    return (
      <p className={cx(styles.notice, styles.onScreen)} role="alert">
        Sign in again to view billing.{" "}
        <Button disabled={busy} onClick={signIn}>
          Sign in
        </Button>
      </p>
    );
  }
  return (
    <p className={cx(styles.notice, styles.onScreen)} role="alert">
      Billing is temporarily unavailable.{" "}
      <Button onClick={onRetry}>
        Retry
      </Button>
    </p>
  );
}
