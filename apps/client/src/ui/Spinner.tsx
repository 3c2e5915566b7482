import { Loader2 } from "lucide-react";
import { cx } from "./cx";
import styles from "./Spinner.module.css";

/** A turning loader, decorative: the text beside it says what is going on. */
export function Spinner({ size = 16, className }: { size?: number; className?: string }) {
  return <Loader2 aria-hidden="true" size={size} className={cx(styles.spinner, className)} />;
}
