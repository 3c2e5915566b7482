import { Switch } from "../ui/Switch";

interface Props {
  label: string;
  on: boolean;
  disabled: boolean;
  describedBy?: string;
  onToggle: () => void;
}

/** The on/off switch in a device card's heading. */
export function DeviceSwitch({ label, on, disabled, describedBy, onToggle }: Props) {
  return <Switch on={on} aria-label={label} aria-describedby={describedBy} disabled={disabled} onToggle={onToggle} />;
}
