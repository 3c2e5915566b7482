import { Button } from "../ui/Button";
import { cx } from "../ui/cx";
import styles from "./AuthPendingBanner.module.css";

export function AuthPendingBanner({ onCancel }: { onCancel: () => void }) {
  return (
    <div className={cx("auth-pending", styles.banner)} role="status">
      <span>In your browser, click “Open Corvanta” to finish signing in.</span>
      <Button onClick={onCancel}>Cancel</Button>
    </div>
  );
}
