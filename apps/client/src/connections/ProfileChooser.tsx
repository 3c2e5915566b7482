import { useId } from "react";
import type { ChromeProfile } from "./chromeProfiles";

interface Props {
  choices: ChromeProfile[];
  chosen: string;
  disabled: boolean;
  onChoose: (id: string) => void;
  onConnect: () => void;
}

/** The choice among several connected Chrome profiles. */
export function ProfileChooser({ choices, chosen, disabled, onChoose, onConnect }: Props) {
  const headingId = useId();
  return (
    <div className="device-chooser" role="group" aria-labelledby={headingId}>
      <p id={headingId} className="device-chooser-title">
        Choose your Chrome profile
      </p>
      <div className="device-chooser-row">
        <select aria-label="Chrome profile" value={chosen} disabled={disabled} onChange={(event) => onChoose(event.target.value)}>
          {choices.map((profile) => (
            <option key={profile.id} value={profile.id}>
              {profile.label}
            </option>
          ))}
        </select>
        <button type="button" className="secondary-button" disabled={disabled} onClick={onConnect}>
          Connect Chrome
        </button>
      </div>
      <p className="device-hint">This choice will be remembered. The profile identifier is shown in the extension popup.</p>
    </div>
  );
}
