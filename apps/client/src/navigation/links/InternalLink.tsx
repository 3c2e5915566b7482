import type { AnchorHTMLAttributes, MouseEvent } from "react";
import { writeDraft } from "../draft";

interface Props extends AnchorHTMLAttributes<HTMLAnchorElement> {
  href?: string;
  /** Accepted for links written for other routers; the page has nothing to prefetch. */
  prefetch?: boolean;
}

/** The prompt a link to the start screen carries for the new-task composer, if any. */
export function promptOf(href: string): string {
  try {
    const url = new URL(href, "https://workspace.invalid");
    return url.pathname === "/" ? (url.searchParams.get("prompt") ?? "") : "";
  } catch {
    return "";
  }
}

/** A link inside the workspace; the route follows the hash. */
export function InternalLink({ href = "/", prefetch: _prefetch, onClick, ...rest }: Props) {
  const click = (event: MouseEvent<HTMLAnchorElement>) => {
    onClick?.(event);
    if (event.defaultPrevented) return;
    const prompt = promptOf(href);
    if (prompt !== "") writeDraft(prompt);
  };
  return <a {...rest} href={`#${href.split("#", 1)[0]}`} onClick={click} />;
}
