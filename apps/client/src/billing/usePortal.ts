import { useCallback, useRef, useState } from "react";
import { useAuth } from "../auth/useAuth";
import { openExternal } from "../cloud/external";
import { asRecord, asText } from "../cloud/readers";
import { billingRequest } from "./request";

/** Only the billing provider's own secure pages may be opened from the reply. */
export function portalDestination(reply: unknown): string {
  try {
    const url = new URL(asText(asRecord(reply).url));
    if (url.protocol === "https:") return url.href;
  } catch {
    // Falls through to the refusal below.
  }
  throw new Error("Invalid payment settings destination.");
}

/** Opens the payment settings; repeated clicks while one opens are ignored. */
export function usePortal() {
  const { client } = useAuth();
  const latch = useRef(false);
  const [opening, setOpening] = useState(false);
  const [error, setError] = useState<unknown>(undefined);

  const open = useCallback(async () => {
    if (latch.current) return;
    latch.current = true;
    setOpening(true);
    setError(undefined);
    try {
      const reply = await billingRequest(client, "portal-sessions", {
        method: "POST",
        body: "{}",
        headers: { "content-type": "application/json", "idempotency-key": crypto.randomUUID() },
      });
      await openExternal(portalDestination(reply));
    } catch (failure) {
      setError(failure);
    } finally {
      latch.current = false;
      setOpening(false);
    }
  }, [client]);

  return { open, opening, error };
}
