import { Globe } from "lucide-react";
import { useId } from "react";
import { useAuth } from "../auth/useAuth";
import { Button } from "../ui/Button";
import { Notice } from "../ui/Notice";
import { PageCard } from "../ui/PageCard";
import card from "./DeviceCard.module.css";
import { DeviceSwitch } from "./DeviceSwitch";
import { useBrowserConnection } from "./hooks";
import { browserStateLabel } from "./labels";
import { ProfileChooser } from "./ProfileChooser";
import { StateLine } from "./StateLine";
import { useBrowserConnect } from "./useBrowserConnect";

export function MyBrowserCard() {
  const auth = useAuth();
  const browser = useBrowserConnection();
  const { flow, connect } = useBrowserConnect(browser.store, auth.busy, auth.session?.account.id ?? null);
  const descriptionId = useId();
  const busy = browser.busy || auth.busy || connect.connecting;
  const on = browser.state === "connected" || browser.state === "connecting" || browser.authorized;
  const disabled = browser.store === null || busy || (!on && !browser.available);

  const toggle = () => {
    if (on) {
      flow.reset();
      browser.store?.revoke().catch(() => undefined);
    } else {
      void flow.connectBrowser();
    }
  };

  const stateText = connect.connecting
    ? "Finding and connecting Chrome…"
    : browser.busy
      ? "Updating…"
      : browserStateLabel(browser.state);
  const connected = browser.state === "connected";
  const retry = browser.state === "connecting" || browser.state === "error" || connect.error !== "";

  return (
    <PageCard className={card.card} aria-labelledby={`${descriptionId}-title`}>
      <div className={card.heading}>
        <Globe aria-hidden="true" size={20} className={card.icon} />
        <h3 id={`${descriptionId}-title`}>My Browser</h3>
        <DeviceSwitch label="My Browser" on={on} disabled={disabled} describedBy={descriptionId} onToggle={toggle} />
      </div>
      <p id={descriptionId} className={card.description}>
        Let your Corvanta cloud tasks read pages, click, type, and upload files in your signed-in Chrome. Switch off to revoke
        access.
      </p>
      <StateLine
        text={stateText}
        refreshLabel="Refresh browser connection"
        busy={busy}
        onRefresh={() => void browser.store?.refresh()}
      />
      <Notice message={connect.error || browser.error} />
      {connect.choices.length > 1 ? (
        <ProfileChooser
          choices={connect.choices}
          chosen={connect.chosen}
          disabled={busy}
          onChoose={flow.choose}
          onConnect={() => void flow.connectBrowser(connect.chosen)}
        />
      ) : null}
      {connected ? null : (
        <p className={card.hint}>
          Switch on to connect automatically. Keep Chrome open with the Corvanta My Browser extension enabled.
        </p>
      )}
      {retry ? (
        <Button className={card.retry} disabled={busy} onClick={() => void flow.connectBrowser()}>
          Try connecting again
        </Button>
      ) : null}
      {connected ? <p className={card.ready}>Ready for browser tasks with Ternix. Keep Chrome and your computer awake.</p> : null}
    </PageCard>
  );
}
