import { CalendarClock, FolderOpen, MessageSquare, Plus, Settings, SlidersHorizontal, X } from "lucide-react";
import type { Jobs } from "../tasks/useJobs";
import { AccountRow } from "./AccountRow";
import { BrandMark } from "../ui/BrandMark";
import { RecentTasks } from "./RecentTasks";
import { navigate, type Route } from "../navigation/route";
import type { Theme } from "../ui/theme";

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
    <aside className={open ? "sidebar is-open" : "sidebar"} aria-label="Workspace navigation">
      <div className="sidebar-brand">
        <a href="#/" aria-label="Corvanta home" className="brand-link">
          <BrandMark />
        </a>
        <button type="button" className="icon-button sidebar-close" aria-label="Close menu" onClick={onClose}>
          <X aria-hidden="true" size={18} />
        </button>
      </div>
      <button type="button" className="new-task-button" onClick={() => navigate()}>
        <Plus aria-hidden="true" size={16} />
        New task
      </button>
      <nav className="sidebar-nav">
        {ITEMS.map(({ label, path, Icon }) => (
          <a
            key={path}
            href={`#/${path}`}
            className="nav-item"
            aria-current={route.kind === path ? "page" : undefined}
          >
            <Icon aria-hidden="true" size={16} />
            {label}
          </a>
        ))}
      </nav>
      <RecentTasks jobs={jobs} route={route} />
      <div className="sidebar-bottom">
        <a href="#/settings" className="nav-item" aria-current={route.kind === "settings" ? "page" : undefined}>
          <Settings aria-hidden="true" size={16} />
          Settings
        </a>
        <AccountRow theme={theme} onTheme={onTheme} />
      </div>
    </aside>
  );
}
