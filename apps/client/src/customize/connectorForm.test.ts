import { describe, expect, it } from "vitest";
import { readConnectorForm, setupTaskRequest } from "./connectorForm";

const base = { name: " Warehouse ", endpointUrl: " https://MCP.Example.test ", authMode: "none" };

describe("readConnectorForm", () => {
  it.each([
    ["an empty name before a bad address", { ...base, name: "  ", endpointUrl: "nope" }, "Enter a connector name."],
    ["a missing name", { endpointUrl: "https://x.test" }, "Enter a connector name."],
    ["a relative address", { ...base, endpointUrl: "/mcp" }, "Enter a valid endpoint URL."],
    ["no address", { name: "W", authMode: "none" }, "Enter a valid endpoint URL."],
    ["the ftp scheme", { ...base, endpointUrl: "ftp://files.test/" }, "Use an HTTP or HTTPS endpoint without embedded credentials."],
    ["a user name", { ...base, endpointUrl: "https://me@x.test/" }, "Use an HTTP or HTTPS endpoint without embedded credentials."],
    ["a password", { ...base, endpointUrl: "https://:pw@x.test/" }, "Use an HTTP or HTTPS endpoint without embedded credentials."],
    ["a header without a value", { ...base, authMode: "header", headerName: "X-Key", headerValue: "  " }, "Enter a header value."],
    ["oauth without a secret", { ...base, authMode: "oauth", clientId: "id" }, "Enter an OAuth client ID and secret."],
    ["oauth without a client id", { ...base, authMode: "oauth", clientSecret: "s" }, "Enter an OAuth client ID and secret."],
    ["another mode", { ...base, authMode: "basic" }, "Choose an authentication mode."],
    ["no mode", { name: "W", endpointUrl: "https://x.test" }, "Choose an authentication mode."],
  ])("refuses %s", (_, fields, message) => {
    expect(readConnectorForm(fields)).toBe(message);
  });

  it.each([
    ["none, normalising the address", base, { mode: "none" }],
    ["a header, named Authorization when the name is empty", { ...base, authMode: "header", headerName: " ", headerValue: " Bearer k " }, { mode: "header", name: "Authorization", value: "Bearer k" }],
    ["a named header", { ...base, authMode: "header", headerName: "X-Key", headerValue: "k" }, { mode: "header", name: "X-Key", value: "k" }],
    ["oauth with empty scopes", { ...base, authMode: "oauth", clientId: "id", clientSecret: "s" }, { mode: "oauth", clientId: "id", clientSecret: "s", scopes: "" }],
  ])("builds %s", (_, fields, credential) => {
    expect(readConnectorForm({ ...fields, notes: "  " })).toEqual({
      name: "Warehouse",
      endpointUrl: "https://mcp.example.test/",
      projectKey: "account",
      authMode: fields.authMode,
      credential,
      metadata: {},
    });
  });

  it("keeps trimmed notes", () => {
    expect(readConnectorForm({ ...base, notes: " Read-only. " })).toMatchObject({ metadata: { notes: "Read-only." } });
  });
});

describe("setupTaskRequest", () => {
  const connector = { id: "conn_1", name: "Warehouse", endpointUrl: "https://mcp.example.test/", authMode: "header", credential: { value: "s3cret" } };

  it("names the connector's fixed submission and leaves its credential out", () => {
    const request = setupTaskRequest(connector);
    expect(request).toEqual({
      submissionId: "submission_setup-conn_1",
      harnessId: "ternix",
      title: "Set up Warehouse",
      prompt:
        "Create a Corvanta custom connector setup run.\nConnector record: conn_1\nConnector name: Warehouse\nEndpoint URL: https://mcp.example.test/\nAuthentication mode: header\nValidate this connector and list the exact backend work needed. Do not print connector secrets in chat.",
      metadata: {
        product: "crvnt",
        source: "apps/client",
        interaction: "connector_setup",
        connectorSetup: { id: "conn_1", name: "Warehouse", url: "https://mcp.example.test/", authMode: "header" },
      },
    });
    expect(JSON.stringify(request)).not.toContain("s3cret");
  });

  it("cuts the title to 80 characters", () => {
    const title = setupTaskRequest({ ...connector, name: "n".repeat(100) }).title;
    expect(title).toHaveLength(80);
    expect(title.startsWith("Set up nnn")).toBe(true);
  });
});
