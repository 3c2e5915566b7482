import { Square } from "lucide-react";
import { useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { messageOf } from "../cloud/readers";
import type { TimelineSession } from "./timeline";
import { Notice } from "../ui/Notice";

interface Props {
  client: CloudClient;
  session: TimelineSession;
  running: boolean;
  onAccepted: () => void;
  onStop: () => Promise<void>;
}

// Slot of the follow-up composer of the tasks area, which mounts here with these same inputs
// once it lands; until then the stop control stands on its own.
export function FollowUp({ running, onStop }: Props) {
  const [error, setError] = useState("");
  const [stopping, setStopping] = useState(false);
  const stop = async () => {
    if (stopping) return;
    setStopping(true);
    setError("");
    try {
      await onStop();
    } catch (failure) {
      setError(messageOf(failure, "Could not stop task."));
    } finally {
      setStopping(false);
    }
  };
  return (
    <div className="follow-up" data-composer-slot="follow-up">
      <Notice message={error} />
      {running ? (
        <button type="button" className="text-button stop-button" disabled={stopping} onClick={() => void stop()}>
          <Square aria-hidden="true" size={14} />
          Stop task
        </button>
      ) : null}
    </div>
  );
}
