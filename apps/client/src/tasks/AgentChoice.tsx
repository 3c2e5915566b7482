import type { AgentOption } from "../agents/models";
import { Select } from "../ui/Select";
import styles from "./AgentChoice.module.css";
import { chosenOption, effectiveEffort, effectiveModel, type Selection } from "./choice";

interface Props {
  options: readonly AgentOption[];
  selection: Selection;
  fixedAgent: boolean;
  disabled: boolean;
  onChange: (selection: Selection) => void;
}

/** Agent, model and reasoning effort; the model and effort lists appear once the agent offers them. */
export function AgentChoice({ options, selection, fixedAgent, disabled, onChange }: Props) {
  const option = chosenOption(options, selection);
  const model = effectiveModel(option, selection);
  const effort = effectiveEffort(model, selection);
  const models = option?.models ?? [];
  return (
    <span className={styles.choice}>
      <Select
        small
        aria-label="Agent"
        value={selection.harness}
        disabled={fixedAgent || disabled}
        onChange={(event) => onChange({ harness: event.target.value, model: "", thinkingLevel: "" })}
      >
        {option ? null : <option value={selection.harness}>{selection.harness}</option>}
        {options.map((candidate) => (
          <option key={candidate.id} value={candidate.id}>
            {candidate.label}
          </option>
        ))}
      </Select>
      {models.length > 0 ? (
        <Select
        small
          aria-label="Model"
          value={model?.id ?? ""}
          disabled={disabled}
          onChange={(event) => onChange({ ...selection, model: event.target.value, thinkingLevel: "" })}
        >
          {models.map((entry) => (
            <option key={entry.id} value={entry.id}>
              {entry.label}
            </option>
          ))}
        </Select>
      ) : null}
      {model && model.thinkingLevels.length > 0 ? (
        <Select
        small
          aria-label="Reasoning effort"
          value={effort}
          disabled={disabled}
          onChange={(event) => onChange({ ...selection, thinkingLevel: event.target.value })}
        >
          {model.thinkingLevels.includes(effort) ? null : <option value={effort}>{effort}</option>}
          {model.thinkingLevels.map((level) => (
            <option key={level} value={level}>
              {level}
            </option>
          ))}
        </Select>
      ) : null}
    </span>
  );
}
