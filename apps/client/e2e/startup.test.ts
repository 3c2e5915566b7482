import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startClient, type Session } from "./driver";
import { until } from "./helpers";

// The screens that load on first visit, by the name their module and style sheet are built under.
const SCREENS = ["TaskList", "ConversationScreen", "ScheduledScreen", "CustomizePage", "SettingsScreen", "ProfilePage", "BillingRoute"];
const sheets = (client: Session) =>
  client.execute<string[]>(`return [...document.head.querySelectorAll('link[rel="stylesheet"]')].map((link) => new URL(link.href).pathname)`);

describe("the real client", () => {
  let client: Session;
  beforeAll(async () => {
    client = await startClient();
  });
  afterAll(async () => {
    await client?.close();
  });

  it("shows the workspace page from the embedded store", async () => {
    expect(await client.title()).toBe("Corvanta — Your growth workspace");
    expect(await client.url()).toMatch(/^app:\/\/localhost\//);
  });

  it("answers a command the page makes", async () => {
    const version = await client.executeAsync<string>(
      `const done = arguments[arguments.length - 1];
       window[Symbol.for("framework.ipc")].invoke("plugin:app|version", {}).then(done, (e) => done("rejected: " + e));`,
    );
    expect(version).toBe("0.1.0");
  });

  it("loads the other screens while the start screen stands idle, so moving to one loads nothing", async () => {
    // Nothing moves the page from its start screen until every screen's style sheet has come.
    const loaded = await until("every screen loaded ahead", async () => {
      const found = await sheets(client);
      return SCREENS.every((name) => found.some((path) => path.startsWith(`/assets/${name}-`))) && found;
    });
    expect(await client.execute<string>(`return location.hash`)).toBe("");
    await client.execute(`location.hash = "#/settings"; return null`);
    await until("the settings screen", () => client.execute<boolean>(`return document.querySelector("h1")?.textContent === "Your workspace"`));
    expect(await sheets(client)).toEqual(loaded);
    expect(await client.execute<number>(`return document.querySelectorAll("script").length`)).toBe(1);
  });
});
