import { Monitor } from "lucide-react";
import { useId, useRef, useState } from "react";
import { useAuth } from "../auth/useAuth";
import { failureText } from "../cloud/readers";
import { Button } from "../ui/Button";
import { Notice } from "../ui/Notice";
import { PageCard } from "../ui/PageCard";
import card from "./DeviceCard.module.css";
import { DeviceSwitch } from "./DeviceSwitch";
import { deviceWords } from "./deviceWords";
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
    <PageCard className={card.card} aria-labelledby={`${descriptionId}-title`}>
      <div className={card.heading}>
        <Monitor aria-hidden="true" size={20} className={card.icon} />
        <h3 id={`${descriptionId}-title`}>My Computer</h3>
        <DeviceSwitch label="My Computer" on={on} disabled={disabled} describedBy={descriptionId} onToggle={toggle} />
      </div>
      <p id={descriptionId} className={card.description}>
        {words.platform === "linux"
          ? // X11 has one pointer and one keyboard focus: the helper acts with the person's own.
            "Let your Corvanta cloud tasks see and control apps on this computer. They move this computer's pointer and type where its keyboard focus is, so leave the apps they work in to them until they finish. Apps can be controlled without per-app prompts while this is on. Switch off to revoke access."
          : `Let your Corvanta cloud tasks see and control apps on ${words.computer} in the background. They use their own pointer, never take over your keyboard or the window you are working in. Apps can be controlled without per-app prompts while this is on. Switch off to revoke access.`}
      </p>
      <StateLine text={stateText} refreshLabel="Refresh computer connection" busy={busy} onRefresh={() => void store?.refresh()} />
      <Notice message={error || computer.error || native?.error || ""} />
      <PermissionRows native={native} words={words} onError={setError} />
      {connected || computer.state === "connecting" ? null : (
        <p className={card.hint}>
          {words.platform === "linux"
            ? "Switch on to connect this computer. Corvanta needs accessibility turned on and an X11 or XWayland session; the card says what is missing until both are in place."
            : `Switch on to connect ${words.computer}. ${words.system} asks for Screen Recording and Accessibility for Corvanta the first time; the card links to both panes until they are granted.`}
        </p>
      )}
      {retry ? (
        <Button className={card.retry} disabled={busy} onClick={pair}>
          Try connecting again
        </Button>
      ) : null}
      {connected ? (
        <p className={card.ready}>{`Ready for computer tasks with Ternix. Keep Corvanta open and ${words.computer} awake.${helper}`}</p>
      ) : null}
    </PageCard>
  );
}
