import { Sparkles, Trash2 } from "lucide-react";
import type { JsonRecord } from "../cloud/readers";
import { skillSummary, skillTitle } from "./skills";

interface Props {
  skill: JsonRecord;
  busy: boolean;
  onToggle: () => void;
  onRemove: () => void;
}

export function SkillCard({ skill, busy, onToggle, onRemove }: Props) {
  const title = skillTitle(skill);
  const ready = skill.status === "ready";
  return (
    <article className="skill-card">
      <span className="skill-icon" aria-hidden="true">
        <Sparkles size={18} />
      </span>
      <h3>{title}</h3>
      <p className="muted">{skillSummary(skill)}</p>
      <div className="skill-controls">
        <span className="skill-state">{ready ? "Enabled" : "Available"}</span>
        <button
          type="button"
          role="switch"
          className="switch"
          aria-checked={ready}
          aria-label={`${ready ? "Disable" : "Enable"} ${title}`}
          disabled={busy}
          onClick={onToggle}
        >
          <span className="switch-knob" aria-hidden="true" />
        </button>
        {skill.source === "upload" ? (
          <button type="button" className="icon-button" aria-label={`Remove ${title}`} disabled={busy} onClick={onRemove}>
            <Trash2 aria-hidden="true" size={16} />
          </button>
        ) : null}
      </div>
    </article>
  );
}
