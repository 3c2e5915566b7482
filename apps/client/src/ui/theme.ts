import { useCallback, useState } from "react";

export type Theme = "light" | "dark";

export const THEME_KEY = "corvanta.client.theme";

export function readTheme(): Theme {
  let stored: string | null = null;
  try {
    stored = window.localStorage.getItem(THEME_KEY);
  } catch {
    // Storage blocked: the system preference decides.
  }
  if (stored === "dark" || stored === "light") return stored;
  const dark = typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
  return dark ? "dark" : "light";
}

export function applyTheme(theme: Theme): void {
  document.documentElement.dataset.theme = theme;
}

export function useTheme(): { theme: Theme; change: (theme: Theme) => void } {
  const [theme, setTheme] = useState<Theme>(readTheme);
  const change = useCallback((next: Theme) => {
    applyTheme(next);
    try {
      window.localStorage.setItem(THEME_KEY, next);
    } catch {
      // Not persisted; the choice holds for this page.
    }
    setTheme(next);
  }, []);
  return { theme, change };
}
