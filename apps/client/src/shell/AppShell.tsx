import { useEffect, useRef, useState } from "react";
import { useAuth } from "../auth/useAuth";
import { useRoute } from "../navigation/route";
import { useJobs } from "../tasks/useJobs";
import { cx } from "../ui/cx";
import { Notice } from "../ui/Notice";
import { useTheme } from "../ui/theme";
import styles from "./AppShell.module.css";
import { AuthPendingBanner } from "./AuthPendingBanner";
import { ScreenOutlet } from "./ScreenOutlet";
import { prefetchScreens, whenIdle } from "./screens";
import { Sidebar } from "./Sidebar";
import { Topbar } from "./Topbar";

const WITHOUT_HISTORY = new Set(["home", "settings", "customize"]);

export function AppShell() {
  const auth = useAuth();
  const route = useRoute();
  const { theme, change } = useTheme();
  const jobs = useJobs(auth.client);
  const [drawerOpen, setDrawerOpen] = useState(false);
  const main = useRef<HTMLElement>(null);

  useEffect(() => {
    const onHashChange = () => {
      setDrawerOpen(false);
      window.scrollTo(0, 0);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") setDrawerOpen(false);
    };
    window.addEventListener("hashchange", onHashChange);
    window.addEventListener("keydown", onKeyDown);
    return () => {
      window.removeEventListener("hashchange", onHashChange);
      window.removeEventListener("keydown", onKeyDown);
    };
  }, []);

  useEffect(() => whenIdle(() => void prefetchScreens()), []);

  const { reload } = jobs;
  useEffect(() => {
    if (!WITHOUT_HISTORY.has(route.kind)) reload();
  }, [route.kind, reload]);

  const closeDrawer = () => setDrawerOpen(false);
  const screenKey = auth.client && auth.session ? auth.session.account.id : "anonymous";

  return (
    <div className={styles.shell}>
      <a
        className={cx("skip-link", styles.skipLink)}
        href="#main-content"
        onClick={(event) => {
          event.preventDefault();
          main.current?.focus();
        }}
      >
        Skip to content
      </a>
      {drawerOpen ? (
        <button type="button" className={cx("sidebar-backdrop", styles.backdrop)} aria-label="Close navigation" onClick={closeDrawer} />
      ) : null}
      <Sidebar
        open={drawerOpen}
        onClose={closeDrawer}
        route={route}
        jobs={jobs}
        theme={theme}
        onTheme={change}
      />
      <main className={cx("main-content", styles.main)} id="main-content" tabIndex={-1} ref={main}>
        <Topbar drawerOpen={drawerOpen} onOpenDrawer={() => setDrawerOpen(true)} />
        <Notice message={auth.error} className={styles.notice} />
        {auth.waitingForBrowser ? <AuthPendingBanner onCancel={auth.cancel} /> : null}
        <div className={cx("screen", styles.screen)} key={screenKey}>
          <ScreenOutlet route={route} jobs={jobs} theme={theme} onTheme={change} />
        </div>
      </main>
    </div>
  );
}
