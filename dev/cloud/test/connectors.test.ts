import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { startCloud } from "./cloud";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const read = async (response: Response): Promise<any> => await response.json();

let cloud: Awaited<ReturnType<typeof startCloud>>;
let token: string;

beforeEach(async () => {
  cloud = await startCloud();
  token = cloud.state.openSession(cloud.state.defaultAccount.id).token;
});
afterEach(() => cloud.close());

const connector = (overrides: Record<string, unknown> = {}) => ({
  name: "Warehouse",
  endpointUrl: "https://mcp.example.test/",
  projectKey: "account",
  authMode: "header",
  credential: { mode: "header", name: "Authorization", value: "Bearer s3cret" },
  metadata: {},
  ...overrides,
});

describe("custom connectors", () => {
  it("saves a connector pending setup, lists it and never answers its credential", async () => {
    const reply = await cloud.call("/api/coordinator/connectors", { token, body: connector() });
    const saved = (await read(reply)).connector;
    expect(saved).toMatchObject({ name: "Warehouse", endpointUrl: "https://mcp.example.test/", authMode: "header", status: "setup_pending" });
    const listed = await cloud.call("/api/coordinator/connectors", { token });
    const text = await listed.text();
    expect(JSON.parse(text).connectors[0].id).toBe(saved.id);
    expect(text).not.toContain("s3cret");
    expect(cloud.state.customize.credentials.get(saved.id)).toMatchObject({ value: "Bearer s3cret" });
  });

  it.each([
    ["an empty name", { name: " " }],
    ["an ftp endpoint", { endpointUrl: "ftp://mcp.example.test/" }],
    ["an endpoint with a user", { endpointUrl: "https://me:pw@mcp.example.test/" }],
    ["an unknown mode", { authMode: "basic", credential: { mode: "basic" } }],
    ["a header without value", { credential: { mode: "header", name: "Authorization", value: "" } }],
    ["oauth without a secret", { authMode: "oauth", credential: { mode: "oauth", clientId: "id", clientSecret: "" } }],
  ])("refuses %s", async (_, overrides) => {
    expect((await cloud.call("/api/coordinator/connectors", { token, body: connector(overrides) })).status).toBe(400);
  });

  it("answers the Meta Ads status, or its failure", async () => {
    cloud.state.customize.metaAds = { accountName: "Acme Ads", status: "connected", error: "" };
    expect(await read(await cloud.call("/api/coordinator/connectors/meta-ads/status", { token }))).toEqual({
      accountName: "Acme Ads",
      status: "connected",
      error: "",
    });
    cloud.state.customize.metaAdsFailure = { status: 503, message: "Meta is unreachable." };
    const failed = await cloud.call("/api/coordinator/connectors/meta-ads/status", { token });
    expect(failed.status).toBe(503);
    expect((await read(failed)).error).toBe("Meta is unreachable.");
  });
});
