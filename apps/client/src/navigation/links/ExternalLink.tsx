import { useState, type AnchorHTMLAttributes, type MouseEvent } from "react";
import { openExternal } from "../../cloud/external";
import styles from "./ExternalLink.module.css";

interface Props extends AnchorHTMLAttributes<HTMLAnchorElement> {
  href?: string;
}

/** A web address, opened in the system browser instead of the workspace window. */
export function ExternalLink({ href = "", onClick, ...rest }: Props) {
  const [failed, setFailed] = useState(false);
  const click = (event: MouseEvent<HTMLAnchorElement>) => {
    onClick?.(event);
    if (event.defaultPrevented) return;
    event.preventDefault();
    setFailed(false);
    openExternal(href).catch(() => setFailed(true));
  };
  return (
    <>
      <a {...rest} href={href} onClick={click} />
      {failed ? (
        <span className={styles.failed} role="alert">
          Could not open the browser. Please try again.
        </span>
      ) : null}
    </>
  );
}
