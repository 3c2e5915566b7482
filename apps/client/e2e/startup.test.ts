import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startClient, type Session } from "./driver";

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
});
