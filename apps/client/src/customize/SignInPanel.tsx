import { ExternalLink } from "lucide-react";
import { openExternal } from "../cloud/external";
import type { SignInTarget } from "./providers";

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
    <div className="sign-in-panel">
      {target.code ? (
        <p>
          Enter this code: <code className="sign-in-code">{target.code}</code>
        </p>
      ) : null}
      <div>
        <button
          type="button"
          className="secondary-button"
          onClick={() => openExternal(target.url).catch(() => onError("Could not open sign-in. Please try again."))}
        >
          Open {label} sign-in
          <ExternalLink aria-hidden="true" size={15} />
        </button>
      </div>
      {askCode ? (
        <form
          className="sign-in-form"
          onSubmit={(event) => {
            event.preventDefault();
            if (!busy && code.trim() !== "") onComplete();
          }}
        >
          <label>
            <span>One-time authorization code</span>
            <input
              type="password"
              aria-label="Claude authorization code"
              autoComplete="off"
              value={code}
              onChange={(event) => onCode(event.target.value)}
            />
          </label>
          <button type="submit" className="primary-button" disabled={busy || code.trim() === ""}>
            Complete sign-in
          </button>
        </form>
      ) : null}
    </div>
  );
}
