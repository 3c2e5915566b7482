import { Field, FieldRow, Hint, TextInput } from "../ui/Field";
import { Select } from "../ui/Select";
import { WEEKDAYS, type Cadence, type CadenceForm, type Unit } from "./model";

const CADENCES: Array<[Cadence, string]> = [
  ["interval", "Interval"],
  ["daily", "Daily"],
  ["weekdays", "Weekdays"],
  ["weekly", "Weekly"],
  ["custom", "Custom cron"],
];
const UNITS: Array<[Unit, string]> = [
  ["minutes", "Minutes"],
  ["hours", "Hours"],
  ["days", "Days"],
];

interface Props {
  form: CadenceForm;
  onChange: (form: CadenceForm) => void;
}

/** When a clock schedule runs: an interval, a time of day, or a cron expression. */
export function CadenceFields({ form, onChange }: Props) {
  const set = (fields: Partial<CadenceForm>) => onChange({ ...form, ...fields });
  return (
    <>
      <Field label="Cadence">
        <Select value={form.cadence} onChange={(event) => set({ cadence: event.target.value as Cadence })}>
          {CADENCES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </Select>
      </Field>
      {form.cadence === "interval" ? (
        <FieldRow>
          <Field label="Every">
            <TextInput type="number" min={1} step={1} required value={form.amount} onChange={(event) => set({ amount: event.target.value })} />
          </Field>
          <Field label="Unit">
            <Select value={form.unit} onChange={(event) => set({ unit: event.target.value as Unit })}>
              {UNITS.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </Select>
          </Field>
        </FieldRow>
      ) : form.cadence === "custom" ? (
        <Field
          label="Cron expression"
          hint={<Hint id="cron-hint">Five fields: minute, hour, day, month, weekday. Your plan’s cadence limits are checked on save.</Hint>}
        >
          <TextInput
            required
            placeholder="0 9 * * MON-FRI"
            value={form.cron}
            aria-describedby="cron-hint"
            onChange={(event) => set({ cron: event.target.value })}
          />
        </Field>
      ) : (
        <FieldRow>
          <Field label="Local time">
            <TextInput type="time" required value={form.time} onChange={(event) => set({ time: event.target.value })} />
          </Field>
          {form.cadence === "weekly" ? (
            <Field label="Weekday">
              <Select value={form.weekday} onChange={(event) => set({ weekday: event.target.value })}>
                {WEEKDAYS.map((day) => (
                  <option key={day} value={day}>
                    {day}
                  </option>
                ))}
              </Select>
            </Field>
          ) : null}
        </FieldRow>
      )}
    </>
  );
}
