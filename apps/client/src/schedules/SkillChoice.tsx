import { Choice, FieldGroup } from "../ui/Field";
import text from "../ui/text.module.css";
import styles from "./SkillChoice.module.css";

export interface SkillOption {
  id: string;
  name: string;
  status: string;
  source: string;
}

interface Props {
  selection: string[] | null;
  skills: SkillOption[] | undefined;
  loadError: string;
  onChange: (selection: string[] | null) => void;
}

function note(selection: string[] | null): string {
  if (selection === null) return "Uses the account’s enabled skills at run time.";
  return selection.length > 0
    ? "Only these skills will be available for this schedule."
    : "No skills selected: this schedule will run without skills.";
}

/** The account's default skills, or a chosen set, for the runs of a schedule. */
export function SkillChoice({ selection, skills, loadError, onChange }: Props) {
  const choosable = (skills ?? []).filter((skill) => skill.status === "ready" || skill.status === "disabled");
  const unavailable = (selection ?? []).filter((id) => !choosable.some((skill) => skill.id === id));
  const toggle = (id: string, on: boolean) => {
    const current = selection ?? [];
    onChange(on ? [...current, id] : current.filter((item) => item !== id));
  };
  return (
    <FieldGroup legend="Skills for this schedule">
      <div role="radiogroup" aria-label="Selection" className={styles.choices}>
        <span className={styles.label}>Selection</span>
        <Choice
          type="radio"
          name="skill-selection"
          label="Use account defaults"
          checked={selection === null}
          onChange={() => onChange(null)}
        />
        <Choice
          type="radio"
          name="skill-selection"
          label="Choose skills for this schedule"
          checked={selection !== null}
          onChange={() => selection === null && onChange([])}
        />
      </div>
      <p className={text.muted}>{note(selection)}</p>
      {loadError !== "" ? (
        <p className={text.error}>{`${loadError} Saved selections are preserved. Close and reopen to retry loading choices.`}</p>
      ) : null}
      {selection !== null ? (
        <div className={styles.options}>
          {skills === undefined && loadError === "" ? <p className={text.muted}>Loading skills…</p> : null}
          {choosable.map((skill) => (
            <Choice
              key={skill.id}
              type="checkbox"
              label={skill.name}
              line={`${skill.source === "platform" ? "Built-in" : "Custom"}${skill.status === "disabled" ? " · Disabled for account defaults" : ""}`}
              checked={selection.includes(skill.id)}
              onChange={(event) => toggle(skill.id, event.target.checked)}
            />
          ))}
          {unavailable.map((id) => (
            <Choice
              key={id}
              type="checkbox"
              label={`Unavailable skill · ${id}`}
              line="Kept until you remove it."
              checked
              onChange={() => toggle(id, false)}
            />
          ))}
        </div>
      ) : null}
    </FieldGroup>
  );
}
