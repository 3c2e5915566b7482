import styles from "./BrandMark.module.css";
import { cx } from "./cx";

export function BrandMark({ compact = false, className }: { compact?: boolean; className?: string }) {
  const size = compact ? 24 : 32;
  return (
    <span className={cx("brand", styles.brand, className)}>
      <img src="/corvanta-mark.svg" width={size} height={size} alt="" aria-hidden="true" />
      {compact ? null : <span className={styles.name}>Corvanta</span>}
    </span>
  );
}
