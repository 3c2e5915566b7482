import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { addJob } from "../../../dev/cloud/src/areas/jobs";
import { saveContext } from "../../../dev/cloud/src/areas/context";
import { serve, type Cloud } from "../../../dev/cloud/src/server";
import { textFile } from "../../../dev/cloud/src/workspaceFiles";
import { startClient, type Session } from "./driver";
import { CLOUD_PORT, click, fill, openerEnv, signIn, until, untilText } from "./helpers";

const LONG = "Write a launch plan for the spring collection that covers pricing, partnerships, paid channels, and the launch event schedule";

const go = (client: Session, hash: string) => client.execute(`location.hash = arguments[0]; return null`, [hash]);
const texts = (client: Session, selector: string) =>
  client.execute<string[]>(`return [...document.querySelectorAll(arguments[0])].map((node) => node.innerText)`, [selector]);

describe("the workspace screens", () => {
  let cloud: Cloud;
  let client: Session;
  const dir = mkdtempSync(join(tmpdir(), "corvanta-screens-"));
  const opened = join(dir, "opened.txt");
  let account = "";

  beforeAll(async () => {
    writeFileSync(opened, "");
    cloud = await serve({ httpPort: CLOUD_PORT, httpsPort: null, seedJobs: 2 });
    account = cloud.state.defaultAccount.id;
    const first = addJob(cloud.state, account, { prompt: "Draft the onboarding emails", status: "succeeded" });
    addJob(cloud.state, account, { prompt: "Shorten the second email", sessionId: first.sessionId, status: "succeeded" });
    cloud.state.conversations.logOf(first.sessionId).files.set("emails/welcome.md", textFile("emails/welcome.md", "# Welcome\n"));
    addJob(cloud.state, account, { prompt: LONG, status: "succeeded" });
    client = await startClient({ env: openerEnv(opened) });
    await signIn(client, cloud);
  });
  afterAll(async () => {
    await client?.close();
    await cloud?.close();
    rmSync(dir, { recursive: true, force: true });
  });

  it("lists one row per conversation with prompts cut at 110 characters, and opens one", async () => {
    await go(client, "#/tasks");
    await untilText(client, "Pick up where you left off.");
    const rows = await until("the task rows", async () => {
      const found = await texts(client, ".task-row strong");
      return found.length === 4 && found;
    });
    expect(rows).toEqual([LONG.slice(0, 110), "Shorten the second email", "Sample task 2: research three growth ideas", "Sample task 1: research three growth ideas"]);

    await fill(client, 'input[aria-label="Search loaded tasks"]', "EMAIL");
    await until("the search", async () => (await texts(client, ".task-row strong")).join() === "Shorten the second email");
    await click(client, ".task-row", "Shorten the second email");
    const { sessionId } = cloud.state.jobsOf(account).find((job) => job.prompt === "Shorten the second email")!;
    await until("the conversation", async () => (await client.url()).endsWith(`#/tasks/${sessionId}`));
    await untilText(client, "Draft the onboarding emails");
  });

  it("shows the library as folders whose files open in a drawer", async () => {
    await go(client, "#/library");
    await untilText(client, "Every idea, with a place for what comes next.");
    await click(client, ".folder-card", "Shorten the second email");
    await until("the drawer's listing", async () => (await texts(client, '[data-testid="library-drawer"] aside')).join().includes("emails"));
    await click(client, '[data-testid="library-drawer"] button', "emails");
    await click(client, '[data-testid="library-drawer"] button', "welcome.md");
    await until("the preview", async () => (await texts(client, '[data-testid="library-drawer"] .markdown h1')).join() === "Welcome");
    await click(client, '[data-testid="library-drawer"] button[aria-label="Close files"]');
    await until("the closed drawer", async () => (await texts(client, '[data-testid="library-drawer"]')).length === 0);
  });

  it("shows the account and switches the theme from settings", async () => {
    await go(client, "#/settings");
    await untilText(client, "A little more you.");
    const text = (await texts(client, '[data-testid="settings-screen"]')).join();
    for (const expected of ["Dev Tester", "dev@corvanta.test", "Sign out of this device", "Business Profile", "About You", "Usage & Billing"]) {
      expect(text).toContain(expected);
    }
    await click(client, "button[aria-pressed]", "Dark");
    await until("the dark theme", () => client.execute<boolean>(`return document.documentElement.dataset.theme === "dark"`));
    expect(await client.execute<string>(`return [...document.querySelectorAll("button[aria-pressed]")].find((b) => b.textContent.includes("Dark")).getAttribute("aria-pressed")`)).toBe("true");
  });

  it("saves the business profile, keeps the draft through a conflict and saves it again", async () => {
    await click(client, '[data-testid="settings-screen"] a', "Business Profile");
    await until("the editor", async () => (await client.url()).endsWith("#/settings/business-profile"));
    const source = 'textarea[aria-label="Business Profile Markdown"]';
    await fill(client, source, "# Acme Bikes\n\nWe sell **city bikes** to commuters.");
    await until("the live preview", async () => (await texts(client, 'section[aria-labelledby="profile-preview-business"] strong')).join() === "city bikes").catch(
      async (error: Error) => {
        const seen = await client.execute<unknown>(
          `const t = document.querySelector(arguments[0]);
           return { url: location.href, source: t && t.value, preview: document.querySelector('section[aria-labelledby="profile-preview-business"]')?.innerHTML };`,
          [source],
        );
        throw new Error(`${error.message}; the editor shows ${JSON.stringify(seen)}`);
      },
    );
    await click(client, "main form button[type=submit]", "Save Business Profile");
    await untilText(client, "Saved. New agent work will use this version.");
    const revisions = () => cloud.state.contexts.get(`${account}:business`) ?? [];
    expect(revisions().map((revision) => revision.contentMd)).toEqual(["# Acme Bikes\n\nWe sell **city bikes** to commuters."]);

    saveContext(cloud.state, account, "business", "# Acme Bikes\n\nChanged on the web.");
    const draft = "# Acme Bikes\n\nWe sell **city and cargo bikes** to commuters.";
    await fill(client, source, draft);
    await click(client, "main form button[type=submit]", "Save Business Profile");
    await untilText(client, "This profile changed elsewhere");
    expect((await texts(client, 'section[aria-labelledby="profile-conflict-title"] .markdown')).join()).toContain("Changed on the web.");
    expect(await client.execute<boolean>(`return document.querySelector("main form button[type=submit]").disabled`)).toBe(true);
    expect(revisions()).toHaveLength(2);

    await click(client, 'section[aria-labelledby="profile-conflict-title"] button', "Keep my draft");
    expect(await client.execute<string>(`return document.querySelector(arguments[0]).value`, [source])).toBe(draft);
    await click(client, "main form button[type=submit]", "Save Business Profile");
    await untilText(client, "Saved. New agent work will use this version.");
    expect(revisions().map((revision) => revision.contentMd)).toEqual([
      "# Acme Bikes\n\nWe sell **city bikes** to commuters.",
      "# Acme Bikes\n\nChanged on the web.",
      draft,
    ]);
  });

  it("shows plan, balance and usage, and opens the payment portal in the system browser", async () => {
    await go(client, "#/settings/billing");
    await untilText(client, "Recent metered tasks");
    const plan = (await texts(client, '[data-testid="billing-plan"]')).join();
    expect(plan).toContain("Pro Monthly");
    expect(plan).toContain("Active");
    expect((await texts(client, '[data-testid="credit-balance"]')).join()).toBe("182.45");
    const facts = await client.execute<Record<string, string>>(
      `return Object.fromEntries([...document.querySelectorAll('[data-testid="billing-screen"] dt')].map((term) => [term.textContent, term.nextElementSibling?.textContent]))`,
    );
    expect(facts).toMatchObject({ Used: "17.55", Included: "200", "Concurrent tasks": "3", "AI model credits": "12.3", "Cloud workspace credits": "5.25", "Metered tasks": "1" });
    expect((await texts(client, '[data-testid="billing-screen"] table')).join()).toContain("View task");

    await click(client, '[data-testid="billing-plan"] button', "Manage payment settings");
    await until("the portal in the browser", () => readFileSync(opened, "utf8").includes("/billing/portal"));
    expect(readFileSync(opened, "utf8").trim().split("\n").at(-1)).toBe("https://billing.corvanta.test/billing/portal");
    expect(cloud.state.portalSessions).toHaveLength(1);
    expect(cloud.state.portalSessions[0]).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});
