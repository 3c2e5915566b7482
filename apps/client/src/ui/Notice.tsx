import { AlertCircle } from "lucide-react";

interface Props {
  message: string;
  onRetry?: () => void;
}

/** An alert box for a failure, with an optional "Retry". */
export function Notice({ message, onRetry }: Props) {
  if (message === "") return null;
  return (
    <div className="notice" role="alert">
      <AlertCircle aria-hidden="true" size={16} />
      <span className="notice-message">{message}</span>
      {onRetry ? (
        <button type="button" className="text-button" onClick={onRetry}>
          Retry
        </button>
      ) : null}
    </div>
  );
}
