// The custom connector dialog's request, and the setup task that validates a saved connector.
import { asText, type JsonRecord } from "../cloud/readers";

export interface ConnectorRequest {
  name: string;
  endpointUrl: string;
  projectKey: "account";
  authMode: "none" | "header" | "oauth";
  credential: JsonRecord;
  metadata: { notes?: string };
}

const FIELDS = ["name", "endpointUrl", "authMode", "headerName", "headerValue", "clientId", "clientSecret", "scopes", "notes"] as const;

/** The new-connector request from the dialog's fields, or the message of the first check that fails. */
export function readConnectorForm(fields: Readonly<Record<string, unknown>>): ConnectorRequest | string {
  const value = Object.fromEntries(FIELDS.map((key) => [key, asText(fields[key]).trim()])) as Record<(typeof FIELDS)[number], string>;
  if (value.name === "") return "Enter a connector name.";
  let url: URL;
  try {
    url = new URL(value.endpointUrl);
  } catch {
    return "Enter a valid endpoint URL.";
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || url.username !== "" || url.password !== "") {
    return "Use an HTTP or HTTPS endpoint without embedded credentials.";
  }
  let credential: JsonRecord;
  switch (value.authMode) {
    case "none":
      credential = { mode: "none" };
      break;
    case "header":
      if (value.headerValue === "") return "Enter a header value.";
      credential = { mode: "header", name: value.headerName || "Authorization", value: value.headerValue };
      break;
    case "oauth":
      if (value.clientId === "" || value.clientSecret === "") return "Enter an OAuth client ID and secret.";
      credential = { mode: "oauth", clientId: value.clientId, clientSecret: value.clientSecret, scopes: value.scopes };
      break;
    default:
      return "Choose an authentication mode.";
  }
  return {
    name: value.name,
    endpointUrl: url.href,
    projectKey: "account",
    authMode: value.authMode,
    credential,
    metadata: value.notes === "" ? {} : { notes: value.notes },
  };
}

/** The managed agent's task that validates a saved connector; it never carries the credential. */
export function setupTaskRequest(connector: JsonRecord) {
  const id = asText(connector.id);
  const name = asText(connector.name);
  const url = asText(connector.endpointUrl);
  const authMode = asText(connector.authMode);
  return {
    submissionId: `submission_setup-${id}`,
    harnessId: "ternix",
    title: `Set up ${name}`.slice(0, 80),
    prompt: [
      "Create a Corvanta custom connector setup run.",
      `Connector record: ${id}`,
      `Connector name: ${name}`,
      `Endpoint URL: ${url}`,
      `Authentication mode: ${authMode}`,
      "Validate this connector and list the exact backend work needed. Do not print connector secrets in chat.",
    ].join("\n"),
    metadata: {
      product: "crvnt",
      source: "apps/client",
      interaction: "connector_setup",
      connectorSetup: { id, name, url, authMode },
    },
  };
}
