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
      <label className="form-field">
        <span>Cadence</span>
        <select value={form.cadence} onChange={(event) => set({ cadence: event.target.value as Cadence })}>
          {CADENCES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
      {form.cadence === "interval" ? (
        <div className="form-row">
          <label className="form-field">
            <span>Every</span>
            <input type="number" min={1} step={1} required value={form.amount} onChange={(event) => set({ amount: event.target.value })} />
          </label>
          <label className="form-field">
            <span>Unit</span>
            <select value={form.unit} onChange={(event) => set({ unit: event.target.value as Unit })}>
              {UNITS.map(([value, label]) => (
                <option key={value} value={value}>
                  {label}
                </option>
              ))}
            </select>
          </label>
        </div>
      ) : form.cadence === "custom" ? (
        <label className="form-field">
          <span>Cron expression</span>
          <input
            required
            placeholder="0 9 * * MON-FRI"
            value={form.cron}
            aria-describedby="cron-hint"
            onChange={(event) => set({ cron: event.target.value })}
          />
          <small id="cron-hint" className="muted">
            Five fields: minute, hour, day, month, weekday. Your plan’s cadence limits are checked on save.
          </small>
        </label>
      ) : (
        <div className="form-row">
          <label className="form-field">
            <span>Local time</span>
            <input type="time" required value={form.time} onChange={(event) => set({ time: event.target.value })} />
          </label>
          {form.cadence === "weekly" ? (
            <label className="form-field">
              <span>Weekday</span>
              <select value={form.weekday} onChange={(event) => set({ weekday: event.target.value })}>
                {WEEKDAYS.map((day) => (
                  <option key={day} value={day}>
                    {day}
                  </option>
                ))}
              </select>
            </label>
          ) : null}
        </div>
      )}
    </>
  );
}
