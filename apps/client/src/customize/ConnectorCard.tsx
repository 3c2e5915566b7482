import { Plug } from "lucide-react";
import type { ReactNode } from "react";
import { Badge } from "../ui/Badge";
import { CardRow } from "./CardRow";

interface Props {
  title: string;
  line: string;
  badge: string;
  action?: ReactNode;
}

/** One connected system: a plug, its name and line, an optional action and a status badge. */
export function ConnectorCard({ title, line, badge, action }: Props) {
  return (
    <CardRow
      icon={<Plug size={18} />}
      title={title}
      line={line}
      actions={
        <>
          {action}
          <Badge>{badge}</Badge>
        </>
      }
    />
  );
}
