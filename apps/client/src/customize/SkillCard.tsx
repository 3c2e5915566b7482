import { Sparkles, Trash2 } from "lucide-react";
import type { JsonRecord } from "../cloud/readers";
import { Button } from "../ui/Button";
import { IconTile } from "../ui/IconTile";
import { Switch } from "../ui/Switch";
import text from "../ui/text.module.css";
import styles from "./SkillCard.module.css";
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
    <article className={styles.card}>
      <IconTile>
        <Sparkles size={18} />
      </IconTile>
      <h3>{title}</h3>
      <p className={text.muted}>{skillSummary(skill)}</p>
      <div className={styles.controls}>
        <span className={styles.state}>{ready ? "Enabled" : "Available"}</span>
        <Switch on={ready} aria-label={`${ready ? "Disable" : "Enable"} ${title}`} disabled={busy} onToggle={onToggle} />
        {skill.source === "upload" ? (
          <Button variant="icon" aria-label={`Remove ${title}`} disabled={busy} onClick={onRemove}>
            <Trash2 aria-hidden="true" size={16} />
          </Button>
        ) : null}
      </div>
    </article>
  );
}
