import { useEffect, useRef, type ReactNode } from "react";

interface Props {
  labelledBy: string;
  className?: string;
  /** Escape closes the dialog while this is given. */
  onEscape?: () => void;
  children: ReactNode;
}

/** A modal dialog above a dimmed page; Escape reaches it wherever focus is. */
export function Modal({ labelledBy, className = "", onEscape, children }: Props) {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape" || !escape.current) return;
      event.preventDefault();
      event.stopPropagation();
      escape.current();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);
  return (
    <div className="modal-backdrop">
      <div role="dialog" aria-modal="true" aria-labelledby={labelledBy} className={`modal ${className}`}>
        {children}
      </div>
    </div>
  );
}
