import { useRef, useState } from "react";
import { Notice } from "../ui/Notice";
import { Modal } from "./Modal";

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
      <form ref={form} className="modal-form" autoComplete="off" noValidate onSubmit={submit}>
        <p className="muted">Save a trusted MCP or API endpoint, then start a safe setup task. Put secrets only in authentication fields.</p>
        {open ? <Notice message={error} /> : null}
        <Field label="Name">
          <input name="name" required />
        </Field>
        <Field label="Endpoint URL">
          <input name="endpointUrl" type="url" placeholder="https://…" required />
        </Field>
        <Field label="Authentication">
          <select name="authMode" value={mode} onChange={(event) => setMode(event.target.value)}>
            <option value="none">None</option>
            <option value="header">Header</option>
            <option value="oauth">OAuth</option>
          </select>
        </Field>
        {mode === "header" ? (
          <>
            <Field label="Header name">
              <input name="headerName" placeholder="Authorization" />
            </Field>
            <Field label="Header value">
              <input name="headerValue" type="password" required />
            </Field>
          </>
        ) : null}
        {mode === "oauth" ? (
          <>
            <Field label="Client ID">
              <input name="clientId" required />
            </Field>
            <Field label="Client secret">
              <input name="clientSecret" type="password" required />
            </Field>
            <Field label="Scopes">
              <input name="scopes" />
            </Field>
          </>
        ) : null}
        <Field label="Notes">
          <textarea name="notes" rows={3} />
        </Field>
        <div className="modal-actions">
          <button type="submit" className="primary-button" disabled={saving}>
            {saving ? "Saving…" : "Save and set up"}
          </button>
        </div>
      </form>
    </Modal>
  );
}

function Field({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <label className="field">
      <span>{label}</span>
      {children}
    </label>
  );
}
