import { useAuth } from "../auth/useAuth";
import { ApiError } from "../cloud/ApiError";
import { BillingLink } from "./BillingLink";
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
      <p className="billing-notice" role="alert">
        {help.message} <BillingLink href={help.link}>{help.action}</BillingLink>
      </p>
    );
  }
  if (error instanceof ApiError && error.status === 401) {
    return (
      <p className="billing-notice" role="alert">
        Sign in again to view billing.{" "}
        <button type="button" className="text-button" disabled={busy} onClick={signIn}>
          Sign in
        </button>
      </p>
    );
  }
  return (
    <p className="billing-notice" role="alert">
      Billing is temporarily unavailable.{" "}
      <button type="button" className="text-button" onClick={onRetry}>
        Retry
      </button>
    </p>
  );
}
