import { Monitor } from "lucide-react";
import { useId, useRef, useState } from "react";
import { useAuth } from "../auth/useAuth";
import { Notice } from "../ui/Notice";
import { DeviceSwitch } from "./DeviceSwitch";
import { deviceWords } from "./deviceWords";
import { failureText } from "../cloud/readers";
import { useComputerConnection } from "./hooks";
import { computerStateLabel } from "./labels";
import { PermissionRows } from "./PermissionRows";
import { StateLine } from "./StateLine";

export function MyComputerCard() {
  const auth = useAuth();
  const computer = useComputerConnection();
  const descriptionId = useId();
  const [error, setError] = useState("");
  const [running, setRunning] = useState(false);
  const latch = useRef(false);
  const { store, native } = computer;
  const words = deviceWords(native?.platform ?? null);
  const busy = computer.busy || auth.busy || running;
  const on = computer.state === "connected" || computer.state === "connecting" || computer.authorized;
  const disabled = store === null || busy || (!on && !computer.available);

  const run = (action: () => Promise<void>) => {
    if (busy || latch.current) return;
    latch.current = true;
    setRunning(true);
    setError("");
    action()
      .catch((failure: unknown) => setError(failureText(failure, "My Computer could not connect.")))
      .finally(() => {
        latch.current = false;
        setRunning(false);
      });
  };
  const pair = () => run(() => (store ? store.pair() : Promise.reject(new Error("My Computer could not connect."))));
  const toggle = () => {
    setError("");
    if (on) run(() => (store ? store.revoke() : Promise.resolve()));
    else pair();
  };

  const stateText = computer.busy
    ? "Updating…"
    : native?.state === "error" && native.error !== ""
      ? "Connection needs attention"
      : computerStateLabel(computer.state, words);
  const connected = computer.state === "connected";
  const retry = computer.state === "connecting" || computer.state === "error" || error !== "";
  const helper =
    native && native.helperProtocolVersion !== null
      ? ` Helper ${native.executorVersion} (protocol ${native.helperProtocolVersion}) on ${words.platform}.`
      : "";

  return (
    <section className="page-card device-card" aria-labelledby={`${descriptionId}-title`}>
      <div className="device-heading">
        <Monitor aria-hidden="true" size={20} className="device-icon" />
        <h3 id={`${descriptionId}-title`}>My Computer</h3>
        <DeviceSwitch label="My Computer" on={on} disabled={disabled} describedBy={descriptionId} onToggle={toggle} />
      </div>
      <p id={descriptionId} className="device-description">
        {`Let your Corvanta cloud tasks see and control apps on ${words.computer} in the background. They use their own pointer, never take over your keyboard or the window you are working in. Apps can be controlled without per-app prompts while this is on. Switch off to revoke access.`}
      </p>
      <StateLine text={stateText} refreshLabel="Refresh computer connection" busy={busy} onRefresh={() => void store?.refresh()} />
      <Notice message={error || computer.error || native?.error || ""} />
      <PermissionRows native={native} words={words} onError={setError} />
      {connected || computer.state === "connecting" ? null : (
        <p className="device-hint">
          {words.platform === "linux"
            ? "Switch on to connect this computer. Corvanta needs accessibility turned on and an X11 or XWayland session; the card says what is missing until both are in place."
            : `Switch on to connect ${words.computer}. ${words.system} asks for Screen Recording and Accessibility for Corvanta the first time; the card links to both panes until they are granted.`}
        </p>
      )}
      {retry ? (
        <button type="button" className="text-button device-retry" disabled={busy} onClick={pair}>
          Try connecting again
        </button>
      ) : null}
      {connected ? (
        <p className="device-ready">{`Ready for computer tasks with Ternix. Keep Corvanta open and ${words.computer} awake.${helper}`}</p>
      ) : null}
    </section>
  );
}
