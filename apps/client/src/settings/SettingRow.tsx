import { ChevronRight } from "lucide-react";
import { InternalLink } from "../navigation/links/InternalLink";
import text from "../ui/text.module.css";
import styles from "./SettingRow.module.css";

export function SettingRow({ title, line, href }: { title: string; line: string; href: string }) {
  return (
    <InternalLink href={href} className={styles.row}>
      <span className={styles.text}>
        <strong>{title}</strong>
        <small className={text.muted}>{line}</small>
      </span>
      <ChevronRight aria-hidden="true" size={16} />
    </InternalLink>
  );
}
