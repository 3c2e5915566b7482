import { fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeNative, hangingReply, heldReply, type FakeHttp } from "../test/fakeNative";
import { ConnectorsTab } from "./ConnectorsTab";
import { API, renderSignedIn, settle } from "./testing";

vi.mock("../connections/ConnectionCards", () => ({ ConnectionCards: () => <article>Device cards</article> }));

const WAREHOUSE = { id: "conn_1", name: "Warehouse", endpointUrl: "https://mcp.example.test/", authMode: "none", status: "setup_pending" };
const CRM = { id: "conn_2", name: "CRM", endpointUrl: "https://crm.example.test/", authMode: "oauth", status: "ready" };

let http: FakeHttp;
beforeEach(() => {
  http = createFakeNative().http;
  window.location.hash = "";
  http.on("GET", `${API}/connectors`, { status: 200, body: { connectors: [WAREHOUSE, { id: "cx", provider: "codex", name: "Codex" }, CRM] } });
  http.on("GET", `${API}/connectors/meta-ads/status`, { status: 200, body: { accountName: "Acme Ads", status: "connected" } });
});

const cards = () => screen.getAllByRole("article").map((article) => article.textContent);
const posts = () => http.calls.filter((call) => call.method === "POST");

async function fillAndSave(fields: Record<string, string>) {
  fireEvent.click(screen.getByRole("button", { name: "Add custom connector" }));
  const dialog = screen.getByRole("dialog", { name: "Add custom connector" });
  if (fields.authMode) fireEvent.change(within(dialog).getByLabelText("Authentication"), { target: { value: fields.authMode } });
  for (const [label, value] of Object.entries(fields)) {
    if (label !== "authMode") fireEvent.change(within(dialog).getByLabelText(label), { target: { value } });
  }
  fireEvent.submit(dialog.querySelector("form") as HTMLFormElement);
  await settle();
}

describe("ConnectorsTab", () => {
  it("lists custom connectors, then the device cards, then Meta Ads", async () => {
    await renderSignedIn((client) => <ConnectorsTab client={client} />);
    expect(screen.getByRole("heading", { name: "Connected apps" })).toBeInTheDocument();
    expect(cards()).toEqual([
      "Warehousehttps://mcp.example.test/Open setup tasksetup pending",
      "CRMhttps://crm.example.test/ready",
      "Device cards",
      "Meta AdsAcme Adsconnected",
    ]);
  });

  it.each([
    ["an empty status", { status: 200, body: {} }, "Meta AdsYour workspace’s Meta Ads connection.Not connected"],
    ["an error", { status: 200, body: { error: "Token expired.", status: "needs_attention" } }, "Meta AdsToken expired.needs_attention"],
    ["a failed request", { status: 502, body: { error: "Meta is unreachable." } }, "Meta AdsMeta is unreachable.Not connected"],
    ["a failure without a message", () => Promise.reject("down"), "Meta AdsNot connectedNot connected"],
  ])("shows Meta Ads after %s without blocking the tab", async (_, reply, text) => {
    http.on("GET", `${API}/connectors/meta-ads/status`, reply as never);
    await renderSignedIn((client) => <ConnectorsTab client={client} />);
    expect(cards().at(-1)).toBe(text);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows the loading line, then a failed list as the tab's error", async () => {
    http.on("GET", `${API}/connectors`, hangingReply);
    const view = await renderSignedIn((client) => <ConnectorsTab client={client} />);
    expect(screen.getByRole("status")).toHaveTextContent("Loading connectors…");
    view.unmount();
    http.on("GET", `${API}/connectors`, () => Promise.reject({}));
    await renderSignedIn((client) => <ConnectorsTab client={client} />);
    expect(screen.getByRole("alert")).toHaveTextContent("Could not load connectors.");
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("saves a connector, starts its setup task and opens the task's conversation", async () => {
    const saved = { id: "conn_9", name: "Billing API", endpointUrl: "https://billing.test/", authMode: "header", status: "setup_pending" };
    http.on("POST", `${API}/connectors`, { status: 200, body: { connector: saved } });
    http.on("POST", `${API}/jobs`, { status: 200, body: { job: { id: "job_1", sessionId: "ses_9" } } });
    await renderSignedIn((client) => <ConnectorsTab client={client} />);
    await fillAndSave({ Name: " Billing API ", "Endpoint URL": "https://BILLING.test", authMode: "header", "Header name": "", "Header value": "Bearer s3cret", Notes: "Finance only" });
    const [connector, job] = posts();
    expect(connector.body).toEqual({
      name: "Billing API",
      endpointUrl: "https://billing.test/",
      projectKey: "account",
      authMode: "header",
      credential: { mode: "header", name: "Authorization", value: "Bearer s3cret" },
      metadata: { notes: "Finance only" },
    });
    expect(job.path).toBe(`${API}/jobs`);
    expect(job.headers["x-corvanta-idempotency-key"]).toMatch(/^[0-9a-f-]{36}$/);
    expect(job.body).toMatchObject({ submissionId: "submission_setup-conn_9", title: "Set up Billing API" });
    expect(JSON.stringify(job.body)).not.toContain("s3cret");
    expect(window.location.hash).toBe("#/tasks/ses_9");
    expect(cards()[0]).toContain("Billing API");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each<[string, Record<string, string>, string]>([
    ["an empty name", { "Endpoint URL": "https://docs.test" }, "Enter a connector name."],
    ["an address that is no URL", { Name: "Docs", "Endpoint URL": "docs" }, "Enter a valid endpoint URL."],
    ["a header without its value", { Name: "Docs", "Endpoint URL": "https://docs.test", authMode: "header" }, "Enter a header value."],
  ])("answers %s with its own message when Save is pressed", async (_name, fields, message) => {
    await renderSignedIn((client) => <ConnectorsTab client={client} />);
    fireEvent.click(screen.getByRole("button", { name: "Add custom connector" }));
    const dialog = screen.getByRole("dialog", { name: "Add custom connector" });
    if (fields.authMode) fireEvent.change(within(dialog).getByLabelText("Authentication"), { target: { value: fields.authMode } });
    for (const [label, value] of Object.entries(fields)) {
      if (label !== "authMode") fireEvent.change(within(dialog).getByLabelText(label), { target: { value } });
    }
    fireEvent.click(within(dialog).getByRole("button", { name: "Save and set up" }));
    await settle();
    expect(within(dialog).getByRole("alert")).toHaveTextContent(message);
    expect(posts()).toEqual([]);
  });

  it("refuses an ftp endpoint before any request and keeps the dialog open", async () => {
    await renderSignedIn((client) => <ConnectorsTab client={client} />);
    await fillAndSave({ Name: "Files", "Endpoint URL": "ftp://files.test/" });
    const dialog = screen.getByRole("dialog", { name: "Add custom connector" });
    expect(within(dialog).getByRole("alert")).toHaveTextContent("Use an HTTP or HTTPS endpoint without embedded credentials.");
    expect(posts()).toEqual([]);
  });

  it.each([
    ["fails", { status: 500, body: {} }, "The request could not be completed."],
    ["fails without a message", () => Promise.reject("offline"), "Connector saved, but its setup task could not start."],
    ["has no session", { status: 200, body: { job: { id: "job_1" } } }, "The setup task was not created."],
  ])("keeps a saved connector listed when its setup task %s, and retries the same submission", async (_, reply, message) => {
    http.on("POST", `${API}/connectors`, { status: 200, body: { connector: { ...WAREHOUSE, id: "conn_7", name: "Docs" } } });
    http.on("POST", `${API}/jobs`, reply as never);
    await renderSignedIn((client) => <ConnectorsTab client={client} />);
    await fillAndSave({ Name: "Docs", "Endpoint URL": "https://docs.test" });
    expect(screen.getByRole("alert")).toHaveTextContent(message);
    expect(window.location.hash).toBe("");
    const docs = screen.getByText("Docs").closest("article") as HTMLElement;
    http.on("POST", `${API}/jobs`, hangingReply);
    fireEvent.click(within(docs).getByRole("button", { name: "Open setup task" }));
    await settle();
    expect(within(docs).getByRole("button", { name: "Starting setup…" })).toBeDisabled();
    expect(screen.getAllByRole("button", { name: "Open setup task" }).every((button) => (button as HTMLButtonElement).disabled)).toBe(true);
    const jobs = posts().filter((call) => call.path === `${API}/jobs`);
    expect(jobs.map((call) => (call.body as { submissionId: string }).submissionId)).toEqual(["submission_setup-conn_7", "submission_setup-conn_7"]);
  });

  it("keeps a connector saved before the list came, though the list was made before it", async () => {
    const list = heldReply();
    http.on("GET", `${API}/connectors`, list.reply);
    http.on("POST", `${API}/connectors`, { status: 200, body: { connector: { ...WAREHOUSE, id: "conn_7", name: "Docs" } } });
    http.on("POST", `${API}/jobs`, { status: 500, body: { error: "Tasks are resting." } });
    await renderSignedIn((client) => <ConnectorsTab client={client} />);
    await fillAndSave({ Name: "Docs", "Endpoint URL": "https://docs.test" });
    list.send(200, { connectors: [WAREHOUSE, CRM] });
    await settle();
    expect(cards().slice(0, 3)).toEqual([
      "Docshttps://mcp.example.test/Open setup tasksetup pending",
      "Warehousehttps://mcp.example.test/Open setup tasksetup pending",
      "CRMhttps://crm.example.test/ready",
    ]);
  });
});
