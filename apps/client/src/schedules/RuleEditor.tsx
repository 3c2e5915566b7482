import type { Condition, Rule } from "./records";
import { GITHUB_EVENTS } from "./editorDraft";
import { UsernamesInput } from "./UsernamesInput";

interface Props {
  rule: Rule;
  removable: boolean;
  onChange: (rule: Rule) => void;
  onRemove: () => void;
}

/** One GitHub event with its user filters. */
export function RuleEditor({ rule, removable, onChange, onRemove }: Props) {
  const setCondition = (index: number, condition: Condition) =>
    onChange({ ...rule, conditions: rule.conditions.map((item, i) => (i === index ? condition : item)) });
  return (
    <div className="rule-editor">
      <label className="form-field">
        <span>GitHub event</span>
        <select value={rule.event} onChange={(event) => onChange({ ...rule, event: event.target.value })}>
          {GITHUB_EVENTS.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </select>
      </label>
      {rule.conditions.map((condition, index) => (
        <div key={index} className="form-row rule-condition">
          <label className="form-field">
            <span>Filter field</span>
            <select
              value={condition.field}
              onChange={(event) => setCondition(index, { ...condition, field: event.target.value as Condition["field"] })}
            >
              <option value="author">Author</option>
              <option value="actor">Actor</option>
            </select>
          </label>
          <label className="form-field">
            <span>Operator</span>
            <select
              value={condition.operator}
              onChange={(event) => setCondition(index, { ...condition, operator: event.target.value as Condition["operator"] })}
            >
              <option value="is_one_of">Is one of</option>
              <option value="is_not_one_of">Is not one of</option>
            </select>
          </label>
          <UsernamesInput values={condition.values} onChange={(values) => setCondition(index, { ...condition, values })} />
          <button
            type="button"
            className="text-button"
            onClick={() => onChange({ ...rule, conditions: rule.conditions.filter((_, i) => i !== index) })}
          >
            Remove filter
          </button>
        </div>
      ))}
      <div className="rule-actions">
        <button
          type="button"
          className="text-button"
          onClick={() => onChange({ ...rule, conditions: [...rule.conditions, { field: "author", operator: "is_one_of", values: [] }] })}
        >
          Add filter
        </button>
        {removable ? (
          <button type="button" className="text-button" onClick={onRemove}>
            Remove event
          </button>
        ) : null}
      </div>
    </div>
  );
}
