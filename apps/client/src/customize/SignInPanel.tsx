import { ExternalLink } from "lucide-react";
import { openExternal } from "../cloud/external";
import { Button } from "../ui/Button";
import { cx } from "../ui/cx";
import { Field, TextInput } from "../ui/Field";
import type { SignInTarget } from "./providers";
import fields from "./Fields.module.css";
import styles from "./SignInPanel.module.css";

interface Props {
  label: string;
  target: SignInTarget;
  /** Claude asks for the one-time code; Codex does not. */
  askCode: boolean;
  code: string;
  busy: boolean;
  onCode: (code: string) => void;
  onComplete: () => void;
  onError: (message: string) => void;
}

/** The pending sign-in: the code to enter, the provider's page, and Claude's code form. */
export function SignInPanel({ label, target, askCode, code, busy, onCode, onComplete, onError }: Props) {
  return (
    <div className={cx(styles.panel, fields.fields)}>
      {target.code ? (
        <p>
          Enter this code: <code className={styles.code}>{target.code}</code>
        </p>
      ) : null}
      <div>
        <Button
          variant="secondary"
          onClick={() => openExternal(target.url).catch(() => onError("Could not open sign-in. Please try again."))}
        >
          Open {label} sign-in
          <ExternalLink aria-hidden="true" size={15} />
        </Button>
      </div>
      {askCode ? (
        <form
          className={styles.form}
          onSubmit={(event) => {
            event.preventDefault();
            if (!busy && code.trim() !== "") onComplete();
          }}
        >
          <Field label="One-time authorization code">
            <TextInput
              type="password"
              aria-label="Claude authorization code"
              autoComplete="off"
              value={code}
              onChange={(event) => onCode(event.target.value)}
            />
          </Field>
          <Button type="submit" variant="primary" disabled={busy || code.trim() === ""}>
            Complete sign-in
          </Button>
        </form>
      ) : null}
    </div>
  );
}
