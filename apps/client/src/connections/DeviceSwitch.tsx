interface Props {
  label: string;
  on: boolean;
  disabled: boolean;
  describedBy?: string;
  onToggle: () => void;
}

/** The on/off switch in a device card's heading. */
export function DeviceSwitch({ label, on, disabled, describedBy, onToggle }: Props) {
  return (
    <button
      type="button"
      role="switch"
      className="device-switch"
      aria-checked={on}
      aria-label={label}
      aria-describedby={describedBy}
      disabled={disabled}
      onClick={onToggle}
    >
      <span className="device-switch-knob" aria-hidden="true" />
    </button>
  );
}
