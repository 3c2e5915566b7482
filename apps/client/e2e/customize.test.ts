import { spawnSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { approveDeviceCode } from "../../../dev/cloud/src/areas/subscriptions";
import { serve, type Cloud } from "../../../dev/cloud/src/server";
import { binDir, startClient, type Session } from "./driver";
import { inPageTask, SET_FIELD, untilSignInOffered } from "./helpers";

// The development build talks to the cloud stand-in at this address.
const CLOUD_PORT = 8787;
// Set to a folder to keep a picture of each tab.
const SHOTS = process.env.CORVANTA_E2E_SCREENSHOTS ?? "";

async function until(what: string, probe: () => Promise<boolean>, ms = 20_000): Promise<void> {
  const end = Date.now() + ms;
  while (!(await probe().catch(() => false))) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

// Finds a control by its accessible label or its text, as a person reads it.
const FIND = `const find = (name) => [...document.querySelectorAll("button, a, input, select, [role=switch]")]
  .find((e) => (e.getAttribute("aria-label") || e.textContent.trim()) === name);`;

describe("the Customize page", () => {
  let cloud: Cloud;
  let client: Session;
  const text = () => client.execute<string>("return document.body.innerText");
  const has = (fragment: string) => async () => (await text()).includes(fragment);
  const click = (name: string) =>
    client.execute<boolean>(`${FIND} const e = find(arguments[0]); if (!e || e.disabled) return false; e.click(); return true;`, [name]);
  const clickWhenReady = async (name: string) => until(`"${name}"`, () => click(name));
  // The first button of the n-th card, once it is enabled.
  const clickCardButton = (n: number) =>
    until(`the button of card ${n}`, () =>
      client.execute<boolean>(
        `const e = document.querySelectorAll("article")[arguments[0]]?.querySelector("button"); if (!e || e.disabled) return false; e.click(); return true;`,
        [n],
      ),
    );
  const type = (selector: string, value: string) =>
    inPageTask(client, `${SET_FIELD} setField(document.querySelector(arguments[0]), arguments[1]); return null;`, [selector, value]);
  const go = (hash: string) => client.execute(`location.hash = arguments[0]; return null;`, [hash]);
  const shoot = async (name: string) => {
    if (SHOTS === "") return;
    mkdirSync(SHOTS, { recursive: true });
    // The whole virtual screen: WebDriver's own screenshot waits for the page's next repaint.
    await new Promise((resolve) => setTimeout(resolve, 300));
    spawnSync("import", ["-window", "root", join(SHOTS, `${name}.png`)]);
  };
  // The confirmation is the system's own dialog; the test answers it with the keyboard.
  const confirmWithOk = async () => {
    let dialog = "";
    await until("the confirmation dialog", async () => {
      const found = spawnSync("xdotool", ["search", "--onlyvisible", "--name", "^Corvanta$"], { encoding: "utf8" }).stdout.trim().split("\n");
      dialog = found.at(-1) ?? "";
      return found.length >= 2 && dialog !== "";
    });
    spawnSync("xdotool", ["windowfocus", "--sync", dialog]);
    spawnSync("xdotool", ["key", "--clearmodifiers", "alt+o"]);
  };

  beforeAll(async () => {
    cloud = await serve({ httpPort: CLOUD_PORT, httpsPort: null });
    client = await startClient({ env: { FRAMEWORK_OPENER: "/bin/true" } });
    await untilSignInOffered(client);
    await client.execute("document.querySelector('.sign-in-button').click(); return null");
    await until("the sign-in request", async () => cloud.state.signIns.size === 1);
    const [request] = [...cloud.state.signIns.values()];
    const authorize = `${cloud.origins.http}/auth/native/authorize?request=${encodeURIComponent(request.id)}&format=json`;
    const { callback } = (await (await fetch(authorize)).json()) as { callback: string };
    expect(spawnSync(`${binDir}/corvanta`, [callback], { timeout: 20_000 }).status).toBe(0);
    await until("the signed-in workspace", has("Cloud workspace"));
  });
  afterAll(async () => {
    await client?.close();
    await cloud?.close();
  });

  it("uploads a SKILL.md, disables and enables it, and removes it", async () => {
    await go("#/customize/skills");
    await until("the skill library", has("Market Research"));
    await shoot("skills");
    await click("Add a skill");
    await inPageTask(
      client,
      `${SET_FIELD}
       setField(document.querySelector("dialog input[type=file]"), [new File([arguments[0]], "SKILL.md", { type: "text/markdown" })]);
       return null;`,
      ["---\nname: 'release-notes'\ndescription: >\n  Drafts the release notes\n  of a sprint.\n---\n# Release notes\n"],
    );
    await shoot("skills-upload");
    await clickWhenReady("Add skill");
    await until("the uploaded skill", has("Drafts the release notes of a sprint."));
    const uploaded = () => cloud.state.skills.get(cloud.state.defaultAccount.id)?.find((s) => s.name === "release-notes");
    expect(uploaded()?.status).toBe("ready");

    await clickWhenReady("Disable Release Notes");
    await until("the disabled skill", async () => uploaded()?.status === "disabled");
    await clickWhenReady("Enable Release Notes");
    await until("the enabled skill", async () => uploaded()?.status === "ready");

    await clickWhenReady("Remove Release Notes");
    await confirmWithOk();
    await until("the removal", async () => uploaded() === undefined);
    await until("the card to go", async () => !(await has("Release Notes")()));
  });

  it("connects Claude Code through the stand-in's sign-in page and disconnects it", async () => {
    await go("#/customize/agents");
    await until("the agent cards", has("Use your Claude subscription."));
    await shoot("agents");
    const cards = () => client.execute<string[]>("return [...document.querySelectorAll('article')].map((a) => a.innerText)");
    await clickCardButton(2);
    await until("the pending sign-in", has("Finish signing in to connect your subscription."));
    await clickWhenReady("Open Claude Code sign-in");
    const login = cloud.state.agents.subscriptions.claude?.login as { authUrl: string };
    const page = new URL(login.authUrl);
    // The stand-in serves the provider's page on its plain side too.
    const reply = await fetch(`${cloud.origins.http}${page.pathname}${page.search}&format=json`);
    const { code } = (await reply.json()) as { code: string };
    await type("input[aria-label='Claude authorization code']", ` ${code} `);
    await shoot("agents-pending");
    await clickWhenReady("Complete sign-in");
    await until("the connected card", has("dev@corvanta.test · Claude Pro"));
    expect((await cards())[2]).toContain("Connected");

    await clickWhenReady("Disconnect");
    await confirmWithOk();
    await until("the disconnected card", has("Use your Claude subscription."));
    expect(cloud.state.agents.subscriptions.claude).toBeUndefined();
  });

  it("shows a Codex device code and connects once the code was entered", async () => {
    await go("#/customize/agents");
    await until("the agent cards", has("Use your ChatGPT subscription."));
    await clickCardButton(1);
    await until("the device code", has("Enter this code:"));
    const userCode = (cloud.state.agents.subscriptions.codex?.login as { userCode: string }).userCode;
    expect(await text()).toContain(userCode);
    expect(approveDeviceCode(cloud.state, userCode)).toBe(true);
    await until("the status check to see the sign-in", has("dev@corvanta.test · ChatGPT Plus"), 15_000);
    await clickWhenReady("Disconnect");
    await confirmWithOk();
    await until("the disconnected card", has("Use your ChatGPT subscription."));
  });

  it("adds a custom connector and lands on its setup task's conversation", async () => {
    await go("#/customize/connectors");
    await until("the connectors tab", has("Meta Ads"));
    await shoot("connectors");
    await click("Add custom connector");
    await type("dialog input[name=name]", "Warehouse");
    await type("dialog input[name=endpointUrl]", "https://MCP.example.test");
    await type("dialog select[name=authMode]", "header");
    await until("the header fields", async () => client.execute<boolean>("return !!document.querySelector('dialog input[name=headerValue]')"));
    await type("dialog input[name=headerValue]", "Bearer s3cret");
    await shoot("connectors-dialog");
    await clickWhenReady("Save and set up");
    await until("the setup conversation", async () => /#\/tasks\/[A-Za-z0-9_-]+$/.test(await client.url()));
    const [job] = cloud.state.jobsOf(cloud.state.defaultAccount.id);
    expect(job.submissionId).toMatch(/^submission_setup-conn_/);
    expect(job.prompt).toContain("Endpoint URL: https://mcp.example.test/");
    expect(JSON.stringify(job)).not.toContain("s3cret");
    expect(await client.url()).toMatch(new RegExp(`#/tasks/${job.sessionId}$`));
    await until("the task's prompt", has("Create a Corvanta custom connector setup run."));
  });
});
