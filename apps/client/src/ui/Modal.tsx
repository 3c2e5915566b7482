import { X } from "lucide-react";
import { useId, useLayoutEffect, useRef, type CSSProperties, type ReactNode } from "react";
import { Button } from "./Button";
import { cx } from "./cx";
import styles from "./Modal.module.css";

interface Props {
  title: string;
  /** Closes the dialog: Escape (while escapeCloses) and the header's close control. */
  onClose: () => void;
  /** Shown as a closed dialog while false; its content stays. */
  open?: boolean;
  escapeCloses?: boolean;
  /** The header's close control: an icon button with this name, or a text button with this text. */
  closeLabel?: string;
  closeText?: string;
  closeDisabled?: boolean;
  /** Focus starts on the dialog itself, as a confirmation's should: a stray Enter confirms nothing. */
  focusDialog?: boolean;
  width?: number;
  className?: string;
  children: ReactNode;
}

/**
 * The page's one modal dialog: the engine keeps focus inside it and the page behind it inert, and
 * gives focus back where it was when the dialog closes. Focus starts on the element marked
 * data-autofocus, else on the first control, or on the dialog itself when asked.
 */
export function Modal(props: Props) {
  const { title, onClose, open = true, escapeCloses = true, closeLabel, closeText, closeDisabled, focusDialog = false, width, className, children } =
    props;
  const ref = useRef<HTMLDialogElement>(null);
  const titleId = useId();
  const wanted = useRef(open);
  const escape = useRef<(() => void) | undefined>(undefined);
  wanted.current = open;
  escape.current = escapeCloses ? onClose : undefined;

  useLayoutEffect(() => {
    const dialog = ref.current;
    if (!dialog || !open) return;
    if (!dialog.open) dialog.showModal();
    (focusDialog ? dialog : dialog.querySelector<HTMLElement>("[data-autofocus]"))?.focus();
    // Escape is the page's to decide: the engine would close the dialog on its own.
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      escape.current?.();
    };
    window.addEventListener("keydown", onKey, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      wanted.current = false;
      if (dialog.open) dialog.close();
    };
  }, [open, focusDialog]);

  const style = width === undefined ? undefined : ({ "--modal-width": `${width}px` } as CSSProperties);
  return (
    <dialog
      ref={ref}
      className={cx(styles.modal, className)}
      style={style}
      tabIndex={focusDialog ? -1 : undefined}
      aria-labelledby={titleId}
      onCancel={(event) => event.preventDefault()}
      onClose={() => {
        // Closed by the engine while the page still shows it: the page's rule decides.
        if (!wanted.current) return;
        if (escape.current) escape.current();
        else ref.current?.showModal();
      }}
    >
      <header className={cx(styles.header, closeLabel !== undefined ? styles.iconClose : closeText !== undefined && styles.textClose)}>
        <h2 id={titleId}>{title}</h2>
        {closeLabel !== undefined ? (
          <Button variant="icon" aria-label={closeLabel} disabled={closeDisabled} onClick={onClose}>
            <X aria-hidden="true" size={18} />
          </Button>
        ) : closeText !== undefined ? (
          <Button disabled={closeDisabled} onClick={onClose}>
            {closeText}
          </Button>
        ) : null}
      </header>
      {children}
    </dialog>
  );
}

/** The buttons at the foot of a dialog or of a section inside one, at its right. */
export function ModalActions({ children }: { children: ReactNode }) {
  return <div className={styles.actions}>{children}</div>;
}

/** The look of a form that fills a dialog. */
export const modalFormClass = styles.form;
