import { Globe } from "lucide-react";
import { navigate } from "../navigation/route";
import { Button } from "../ui/Button";
import { StatusDot } from "../ui/StatusDot";
import styles from "./BrowserButton.module.css";

export function BrowserButton({ connected }: { connected: boolean }) {
  return (
    <Button
      className={styles.tool}
      title={connected ? "Chrome connected for hosted tasks" : "Connect your Chrome browser"}
      aria-label={connected ? "My Browser connected · manage connection" : "Connect My Browser"}
      onClick={() => navigate("customize/connectors")}
    >
      <Globe aria-hidden="true" size={15} />
      Browser
      {connected ? <StatusDot className={styles.dot} /> : null}
    </Button>
  );
}
