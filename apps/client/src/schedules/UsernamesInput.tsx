import { useState } from "react";
import { Field, TextInput } from "../ui/Field";
import { parseUsernames } from "./editorDraft";
import { sameValue } from "./model";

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
    <Field label="Usernames">
      <TextInput
        required
        value={text}
        onChange={(event) => {
          const next = parseUsernames(event.target.value);
          setText(event.target.value);
          setParsed(next);
          onChange(next);
        }}
      />
    </Field>
  );
}
