import { cx } from "../ui/cx";
import styles from "./HarnessLogo.module.css";

interface Props {
  harness: string;
  size?: number;
}

// The managed agent's glyph: a "T" of cells on a 4-by-4 grid.
const GLYPH = [
  [0.4, 0.5, 3.2, 0.8],
  [1.6, 1.3, 0.8, 2.2],
];

/** The square, decorative logo of an agent harness. */
export function HarnessLogo({ harness, size = 18 }: Props) {
  const className = cx("harness-logo", `harness-logo-${harness}`, styles.logo);
  if (harness === "codex" || harness === "claude") {
    return <img className={className} src={`/harnesses/${harness}.svg`} alt="" aria-hidden="true" width={size} height={size} />;
  }
  return (
    <svg className={className} viewBox="0 0 4 4" width={size} height={size} fill="currentColor" aria-hidden="true">
      {GLYPH.map(([x, y, width, height]) => (
        <rect key={`${x}-${y}`} x={x} y={y} width={width} height={height} rx={0.3} />
      ))}
    </svg>
  );
}
