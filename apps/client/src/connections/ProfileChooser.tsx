import { useId } from "react";
import { Button } from "../ui/Button";
import { Select } from "../ui/Select";
import type { ChromeProfile } from "./chromeProfiles";
import card from "./DeviceCard.module.css";
import styles from "./ProfileChooser.module.css";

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
    <div className={styles.chooser} role="group" aria-labelledby={headingId}>
      <p id={headingId} className={styles.title}>
        Choose your Chrome profile
      </p>
      <div className={styles.row}>
        <Select aria-label="Chrome profile" value={chosen} disabled={disabled} onChange={(event) => onChoose(event.target.value)}>
          {choices.map((profile) => (
            <option key={profile.id} value={profile.id}>
              {profile.label}
            </option>
          ))}
        </Select>
        <Button variant="secondary" disabled={disabled} onClick={onConnect}>
          Connect Chrome
        </Button>
      </div>
      <p className={card.hint}>This choice will be remembered. The profile identifier is shown in the extension popup.</p>
    </div>
  );
}
