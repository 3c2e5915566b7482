import type { ReactNode } from "react";

export function countText(value: unknown): string {
  return typeof value === "number" && Number.isFinite(value) ? String(value) : "Unavailable";
}

/** One labelled figure of a billing section. */
export function Fact({ label, value, detail }: { label: string; value: ReactNode; detail?: ReactNode }) {
  return (
    <div className="billing-fact">
      <dt>{label}</dt>
      <dd>
        <span className="billing-fact-value">{value}</span>
        {detail !== undefined ? <small className="muted">{detail}</small> : null}
      </dd>
    </div>
  );
}
