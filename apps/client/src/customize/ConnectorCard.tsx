import { Plug } from "lucide-react";
import type { ReactNode } from "react";

interface Props {
  title: string;
  line: string;
  badge: string;
  action?: ReactNode;
}

/** One connected system: a plug, its name and line, an optional action and a status badge. */
export function ConnectorCard({ title, line, badge, action }: Props) {
  return (
    <article className="customize-card">
      <span className="card-icon" aria-hidden="true">
        <Plug size={18} />
      </span>
      <div className="card-text">
        <strong>{title}</strong>
        <span className="muted">{line}</span>
      </div>
      <div className="card-actions">
        {action}
        <span className="badge">{badge}</span>
      </div>
    </article>
  );
}
