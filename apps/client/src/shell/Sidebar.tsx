import { CalendarClock, FolderOpen, MessageSquare, Plus, Settings, SlidersHorizontal, X } from "lucide-react";
import { navigate, type Route } from "../navigation/route";
import type { Jobs } from "../tasks/useJobs";
import { BrandMark } from "../ui/BrandMark";
import { Button } from "../ui/Button";
import { cx } from "../ui/cx";
import type { Theme } from "../ui/theme";
import { AccountRow } from "./AccountRow";
import { NavItem } from "./NavItem";
import { RecentTasks } from "./RecentTasks";
import styles from "./Sidebar.module.css";

const ITEMS = [
  { label: "All tasks", path: "tasks", Icon: MessageSquare },
  { label: "Library", path: "library", Icon: FolderOpen },
  { label: "Scheduled", path: "scheduled", Icon: CalendarClock },
  { label: "Customize", path: "customize", Icon: SlidersHorizontal },
] as const;

interface Props {
  open: boolean;
  onClose: () => void;
  route: Route;
  jobs: Jobs;
  theme: Theme;
  onTheme: (theme: Theme) => void;
}

export function Sidebar({ open, onClose, route, jobs, theme, onTheme }: Props) {
  return (
    <aside className={cx("sidebar", styles.sidebar, open && "is-open", open && styles.open)} aria-label="Workspace navigation">
      <div className={styles.brandRow}>
        <a href="#/" aria-label="Corvanta home" className={styles.brandLink}>
          <BrandMark />
        </a>
        <Button variant="icon" className={styles.close} aria-label="Close menu" onClick={onClose}>
          <X aria-hidden="true" size={18} />
        </Button>
      </div>
      <button type="button" className={styles.newTask} onClick={() => navigate()}>
        <Plus aria-hidden="true" size={16} />
        New task
      </button>
      <nav className={styles.nav}>
        {ITEMS.map(({ label, path, Icon }) => (
          <NavItem key={path} href={`#/${path}`} current={route.kind === path}>
            <Icon aria-hidden="true" size={16} />
            {label}
          </NavItem>
        ))}
      </nav>
      <RecentTasks jobs={jobs} route={route} />
      <div className={styles.bottom}>
        <NavItem href="#/settings" current={route.kind === "settings"}>
          <Settings aria-hidden="true" size={16} />
          Settings
        </NavItem>
        <AccountRow theme={theme} onTheme={onTheme} />
      </div>
    </aside>
  );
}
