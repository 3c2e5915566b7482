import { Button } from "../ui/Button";
import { statusLabel } from "./model";
import type { Schedule } from "./records";
import styles from "./ScheduleTabs.module.css";

export type Tab = "enabled" | "disabled" | "archived" | "runs";
const STATUS_TABS = ["enabled", "disabled", "archived"] as const;

interface Props {
  schedules: Schedule[];
  tab: Tab;
  loading: boolean;
  onChoose: (tab: Tab) => void;
  onRefresh: () => void;
}

/** The list's views, each status with its count and the recent runs with their unread results. */
export function ScheduleTabs({ schedules, tab, loading, onChoose, onRefresh }: Props) {
  const unread = schedules.reduce((sum, schedule) => sum + schedule.unreadRunCount, 0);
  return (
    <div className={styles.bar}>
      <nav aria-label="Schedule views" className={styles.tabs}>
        {STATUS_TABS.map((status) => (
          <button key={status} type="button" aria-pressed={tab === status} onClick={() => onChoose(status)}>
            {`${statusLabel(status)} (${schedules.filter((schedule) => schedule.status === status).length})`}
          </button>
        ))}
        <button type="button" aria-pressed={tab === "runs"} onClick={() => onChoose("runs")}>
          {unread > 0 ? `Recent runs · ${unread} unread` : "Recent runs"}
        </button>
      </nav>
      <Button disabled={loading} onClick={onRefresh}>
        {loading ? "Loading…" : "Refresh"}
      </Button>
    </div>
  );
}
