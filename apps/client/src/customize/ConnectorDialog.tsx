import { useRef, useState } from "react";
import { Button } from "../ui/Button";
import { cx } from "../ui/cx";
import { Field, TextArea, TextInput } from "../ui/Field";
import { Modal, ModalActions, modalFormClass } from "../ui/Modal";
import { Notice } from "../ui/Notice";
import { Select } from "../ui/Select";
import text from "../ui/text.module.css";
import fields from "./Fields.module.css";

interface Props {
  open: boolean;
  error: string;
  saving: boolean;
  onClose: () => void;
  /** Resolves true once saved; the form is then reset. */
  onSave: (fields: Record<string, unknown>) => Promise<boolean>;
}

/** "Add custom connector": the endpoint, its authentication and notes. */
export function ConnectorDialog({ open, error, saving, onClose, onSave }: Props) {
  const form = useRef<HTMLFormElement>(null);
  const [mode, setMode] = useState("none");

  async function submit(event: React.FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (saving) return;
    const fields = Object.fromEntries(new FormData(event.currentTarget).entries());
    if (await onSave(fields)) {
      form.current?.reset();
      setMode("none");
      onClose();
    }
  }

  return (
    <Modal open={open} title="Add custom connector" closeLabel="Close add connector" onClose={onClose}>
      <form ref={form} className={cx(modalFormClass, fields.fields)} autoComplete="off" noValidate onSubmit={submit}>
        <p className={text.muted}>Save a trusted MCP or API endpoint, then start a safe setup task. Put secrets only in authentication fields.</p>
        {open ? <Notice message={error} /> : null}
        <Field label="Name">
          <TextInput name="name" required />
        </Field>
        <Field label="Endpoint URL">
          <TextInput name="endpointUrl" type="url" placeholder="https://…" required />
        </Field>
        <Field label="Authentication">
          <Select name="authMode" value={mode} onChange={(event) => setMode(event.target.value)}>
            <option value="none">None</option>
            <option value="header">Header</option>
            <option value="oauth">OAuth</option>
          </Select>
        </Field>
        {mode === "header" ? (
          <>
            <Field label="Header name">
              <TextInput name="headerName" placeholder="Authorization" />
            </Field>
            <Field label="Header value">
              <TextInput name="headerValue" type="password" required />
            </Field>
          </>
        ) : null}
        {mode === "oauth" ? (
          <>
            <Field label="Client ID">
              <TextInput name="clientId" required />
            </Field>
            <Field label="Client secret">
              <TextInput name="clientSecret" type="password" required />
            </Field>
            <Field label="Scopes">
              <TextInput name="scopes" />
            </Field>
          </>
        ) : null}
        <Field label="Notes">
          <TextArea name="notes" rows={3} />
        </Field>
        <ModalActions>
          <Button type="submit" variant="primary" disabled={saving}>
            {saving ? "Saving…" : "Save and set up"}
          </Button>
        </ModalActions>
      </form>
    </Modal>
  );
}
