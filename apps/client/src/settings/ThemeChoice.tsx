import { Check, Moon, Sun } from "lucide-react";
import type { Theme } from "../ui/theme";

/** One theme button with a miniature of the layout in that theme's colours. */
export function ThemeChoice({ theme, current, onChoose }: { theme: Theme; current: boolean; onChoose: () => void }) {
  const Icon = theme === "light" ? Sun : Moon;
  return (
    <button type="button" className={`theme-choice theme-${theme}`} aria-pressed={current} onClick={onChoose}>
      <span className="theme-miniature" aria-hidden="true">
        <span className="theme-miniature-side" />
        <span className="theme-miniature-bars">
          <span />
          <span />
          <span />
        </span>
      </span>
      <span className="theme-choice-name">
        <Icon aria-hidden="true" size={15} />
        {theme === "light" ? "Light" : "Dark"}
        {current ? <Check aria-hidden="true" size={15} className="theme-check" /> : null}
      </span>
    </button>
  );
}
