import { useState } from "react";
import { sameValue } from "./model";
import { parseUsernames } from "./editorDraft";

interface Props {
  values: string[];
  onChange: (values: string[]) => void;
}

/** User names as typed; the values are their comma-separated, normalised parts. */
export function UsernamesInput({ values, onChange }: Props) {
  const [text, setText] = useState(values.join(", "));
  const [parsed, setParsed] = useState(values);
  if (!sameValue(parsed, values)) {
    setParsed(values);
    setText(values.join(", "));
  }
  return (
    <label className="form-field">
      <span>Usernames</span>
      <input
        required
        value={text}
        onChange={(event) => {
          const next = parseUsernames(event.target.value);
          setText(event.target.value);
          setParsed(next);
          onChange(next);
        }}
      />
    </label>
  );
}
