import { Button } from "../ui/Button";
import type { DeviceWords } from "./deviceWords";
import type { NativeStatus } from "./nativeStatus";
import styles from "./PermissionRows.module.css";

const PANES = [
  {
    key: "screenRecording",
    label: "Screen Recording",
    address: "x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture",
    linux: "Use an X11 session: Corvanta sees apps only on X11, or through XWayland under Wayland.",
  },
  {
    key: "accessibility",
    label: "Accessibility",
    address: "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility",
    linux: "Turn on accessibility: the AT-SPI bus must answer and toolkit accessibility be enabled.",
  },
] as const;

interface Props {
  native: NativeStatus | null;
  words: DeviceWords;
  onError: (message: string) => void;
}

/**
 * The permissions the system reports as missing. On macOS each links to its settings pane; Linux
 * has no settings address that every desktop opens, so there the card only says what to change.
 */
export function PermissionRows({ native, words, onError }: Props) {
  const missing = PANES.filter((pane) => native?.permissions[pane.key] === false);
  if (missing.length === 0) return null;
  if (words.platform === "linux") {
    return (
      <div className={styles.permissions}>
        <p>Tasks cannot see or control apps on this computer yet.</p>
        {missing.map((pane) => (
          <p key={pane.key}>{pane.linux}</p>
        ))}
      </div>
    );
  }
  const open = async (pane: (typeof PANES)[number]) => {
    try {
      const opener = await import("../platform/opener");
      await opener.openUrl(pane.address);
    } catch {
      onError(`Open System Settings › Privacy & Security › ${pane.label} and enable Corvanta.`);
    }
  };
  return (
    <div className={styles.permissions}>
      <p>
        {`${words.system} has not granted Corvanta ${missing.map((pane) => pane.label).join(" and ")}. Tasks cannot see or control apps until you enable it under System Settings › Privacy & Security.`}
      </p>
      <div className={styles.links}>
        {missing.map((pane) => (
          <Button key={pane.key} className={styles.link} onClick={() => void open(pane)}>
            {`Open ${pane.label} settings`}
          </Button>
        ))}
      </div>
    </div>
  );
}
