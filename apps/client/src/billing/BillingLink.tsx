import type { ReactNode } from "react";
import { ExternalLink } from "../navigation/links/ExternalLink";
import { InternalLink } from "../navigation/links/InternalLink";

/** Workspace paths stay in the window; anything else opens in the system browser. */
export function BillingLink({ href, className, children }: { href: string; className?: string; children: ReactNode }) {
  return href.startsWith("/") ? (
    <InternalLink href={href} className={className}>
      {children}
    </InternalLink>
  ) : (
    <ExternalLink href={href} className={className}>
      {children}
    </ExternalLink>
  );
}
