import { Button } from "../ui/Button";
import { Field, FieldRow } from "../ui/Field";
import { Select } from "../ui/Select";
import { GITHUB_EVENTS } from "./editorDraft";
import type { Condition, Rule } from "./records";
import styles from "./RuleEditor.module.css";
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
    <div className={styles.rule}>
      <Field label="GitHub event">
        <Select value={rule.event} onChange={(event) => onChange({ ...rule, event: event.target.value })}>
          {GITHUB_EVENTS.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </Select>
      </Field>
      {rule.conditions.map((condition, index) => (
        <FieldRow key={index}>
          <Field label="Filter field">
            <Select
              value={condition.field}
              onChange={(event) => setCondition(index, { ...condition, field: event.target.value as Condition["field"] })}
            >
              <option value="author">Author</option>
              <option value="actor">Actor</option>
            </Select>
          </Field>
          <Field label="Operator">
            <Select
              value={condition.operator}
              onChange={(event) => setCondition(index, { ...condition, operator: event.target.value as Condition["operator"] })}
            >
              <option value="is_one_of">Is one of</option>
              <option value="is_not_one_of">Is not one of</option>
            </Select>
          </Field>
          <UsernamesInput values={condition.values} onChange={(values) => setCondition(index, { ...condition, values })} />
          <Button
            className={styles.removeFilter}
            onClick={() => onChange({ ...rule, conditions: rule.conditions.filter((_, i) => i !== index) })}
          >
            Remove filter
          </Button>
        </FieldRow>
      ))}
      <div className={styles.actions}>
        <Button
          onClick={() => onChange({ ...rule, conditions: [...rule.conditions, { field: "author", operator: "is_one_of", values: [] }] })}
        >
          Add filter
        </Button>
        {removable ? <Button onClick={onRemove}>Remove event</Button> : null}
      </div>
    </div>
  );
}
