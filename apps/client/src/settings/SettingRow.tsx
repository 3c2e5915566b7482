import { ChevronRight } from "lucide-react";
import { InternalLink } from "../navigation/links/InternalLink";

export function SettingRow({ title, line, href }: { title: string; line: string; href: string }) {
  return (
    <InternalLink href={href} className="setting-row">
      <span className="setting-row-text">
        <strong>{title}</strong>
        <small className="muted">{line}</small>
      </span>
      <ChevronRight aria-hidden="true" size={16} />
    </InternalLink>
  );
}
