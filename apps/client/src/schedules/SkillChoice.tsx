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
    <fieldset className="form-group">
      <legend>Skills for this schedule</legend>
      <div role="radiogroup" aria-label="Selection" className="form-choices">
        <span className="form-label">Selection</span>
        <label className="form-choice">
          <input type="radio" name="skill-selection" checked={selection === null} onChange={() => onChange(null)} />
          Use account defaults
        </label>
        <label className="form-choice">
          <input type="radio" name="skill-selection" checked={selection !== null} onChange={() => selection === null && onChange([])} />
          Choose skills for this schedule
        </label>
      </div>
      <p className="muted">{note(selection)}</p>
      {loadError !== "" ? (
        <p className="schedule-error">{`${loadError} Saved selections are preserved. Close and reopen to retry loading choices.`}</p>
      ) : null}
      {selection !== null ? (
        <div className="skill-options">
          {skills === undefined && loadError === "" ? <p className="muted">Loading skills…</p> : null}
          {choosable.map((skill) => (
            <label key={skill.id} className="form-choice">
              <input type="checkbox" checked={selection.includes(skill.id)} onChange={(event) => toggle(skill.id, event.target.checked)} />
              <span>
                {skill.name}
                <small className="muted">
                  {`${skill.source === "platform" ? "Built-in" : "Custom"}${skill.status === "disabled" ? " · Disabled for account defaults" : ""}`}
                </small>
              </span>
            </label>
          ))}
          {unavailable.map((id) => (
            <label key={id} className="form-choice">
              <input type="checkbox" checked onChange={() => toggle(id, false)} />
              <span>
                {`Unavailable skill · ${id}`}
                <small className="muted">Kept until you remove it.</small>
              </span>
            </label>
          ))}
        </div>
      ) : null}
    </fieldset>
  );
}
