import type { ButtonHTMLAttributes } from "react";
import styles from "./Button.module.css";
import { cx } from "./cx";

export type ButtonVariant = "primary" | "secondary" | "text" | "icon";

/** The class of a button of that variant, for links that look like one. */
export function buttonClass(variant: ButtonVariant, ...more: Array<string | false | undefined>): string {
  return cx(styles.button, styles[variant], ...more);
}

interface Props extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
}

/** A button of the workspace; type "button" unless told otherwise. */
export function Button({ variant = "text", className, type = "button", ...rest }: Props) {
  return <button type={type} className={buttonClass(variant, className)} {...rest} />;
}
