// What a person sees of the page's layout in the real engine: the files panel at narrow widths,
// dialogs that hold the focus, and the schedule editor's fields.
import { spawnSync } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { addJob } from "../../../dev/cloud/src/areas/jobs";
import { serve, type Cloud } from "../../../dev/cloud/src/server";
import { textFile } from "../../../dev/cloud/src/workspaceFiles";
import { startClient, type Session } from "./driver";
import { CLOUD_PORT, click, inPageTask, openerEnv, SET_FIELD, signIn, until, untilText } from "./helpers";

const TAB = "\uE004";
const SHIFT = "\uE008";
const ESCAPE = "\uE00C";

interface Box {
  top: number;
  bottom: number;
  left: number;
  right: number;
  width: number;
}

const go = (client: Session, hash: string) => client.execute(`location.hash = arguments[0]; return null`, [hash]);
const box = (client: Session, selector: string) =>
  client.execute<Box | null>(
    `const node = document.querySelector(arguments[0]);
     if (!node) return null;
     const { top, bottom, left, right, width } = node.getBoundingClientRect();
     return { top, bottom, left, right, width };`,
    [selector],
  );
const overlaps = (a: Box, b: Box) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

describe("the page's layout", () => {
  let cloud: Cloud;
  let client: Session;
  let sessionId = "";

  beforeAll(async () => {
    cloud = await serve({ httpPort: CLOUD_PORT, httpsPort: null });
    const account = cloud.state.defaultAccount.id;
    const job = addJob(cloud.state, account, { prompt: "Draft the onboarding emails", status: "succeeded" });
    sessionId = job.sessionId;
    cloud.state.conversations.logOf(sessionId).files.set("emails/welcome.md", textFile("emails/welcome.md", "# Welcome\n"));
    client = await startClient({ env: openerEnv() });
    await signIn(client, cloud);
  });
  afterAll(async () => {
    await client?.close();
    await cloud?.close();
  });

  it("fills the library's 500 px drawer with the files panel on a window of 1,000 px", async () => {
    await client.setWindowSize(1000, 860);
    await go(client, "#/library");
    await click(client, ".folder-card", "Draft the onboarding emails");
    await untilText(client, "All workspace files");
    const drawer = await until("the drawer", () => box(client, '[data-testid="library-drawer"]'));
    const panel = (await box(client, '[data-testid="library-drawer"] aside'))!;
    // The drawer's own border is its one pixel at the left.
    expect(drawer.width).toBe(500);
    expect(panel).toMatchObject({ top: drawer.top, bottom: drawer.bottom, right: drawer.right, width: drawer.width - 1 });
    await click(client, '[data-testid="library-drawer"] button[aria-label="Close files"]');
  });

  it.each([1000, 700])("floats the conversation's files panel clear of its header and its Send button at %i px", async (width) => {
    await client.setWindowSize(width, 860);
    await go(client, `#/tasks/${sessionId}`);
    await untilText(client, "Task completed");
    await click(client, "button", "Files");
    const panel = await until("the files panel", () => box(client, 'aside[aria-label="Workspace files"]'));
    const header = (await box(client, "main section > header"))!;
    const send = (await box(client, 'button[aria-label="Send task"]'))!;
    expect(panel.right).toBe(width);
    expect(panel.width).toBe(Math.min(360, width));
    expect(overlaps(panel, header)).toBe(false);
    expect(overlaps(panel, send)).toBe(false);
    await click(client, 'button[aria-label="Close files"]');
  });

  it("keeps the focus inside a dialog and the page behind it out of reach; Escape closes it", async () => {
    await client.setWindowSize(1280, 860);
    await go(client, "#/scheduled");
    await click(client, "button", "Create manually");
    await until("the dialog", () => client.execute<boolean>(`return document.querySelector("dialog[open]")?.matches(":modal") === true`));
    const inside = () => client.execute<boolean>(`return document.querySelector("dialog[open]").contains(document.activeElement)`);
    expect(await client.execute<string>(`return document.activeElement?.closest("label")?.firstElementChild?.textContent ?? ""`)).toBe("Name");
    // Backwards out of the first field, and past the last: focus wraps within the dialog.
    await client.pressKeys([[SHIFT, TAB], [SHIFT, TAB]]);
    expect(await inside()).toBe(true);
    await client.pressKeys(Array(40).fill(TAB));
    expect(await inside()).toBe(true);
    const behind = await client.execute<string>(
      `const button = [...document.querySelectorAll("aside button")].find((b) => b.textContent.includes("New task"));
       const { left, top, width, height } = button.getBoundingClientRect();
       const hit = document.elementFromPoint(left + width / 2, top + height / 2);
       return button.contains(hit) ? "the page" : "not the page";`,
    );
    expect(behind).toBe("not the page");
    await client.pressKeys([ESCAPE]);
    await until("the closed dialog", () => client.execute<boolean>(`return document.querySelector("dialog") === null`));
    expect(await client.execute<string>(`return document.activeElement?.textContent ?? ""`)).toContain("Create manually");
  });

  it("lines up the schedule editor's interval fields and draws each box whole", async () => {
    await click(client, "button", "Create manually");
    await untilText(client, "Create schedule");
    const fields = await client.execute<Array<{ label: string; top: number; height: number }>>(
      `return [...document.querySelectorAll("dialog label")]
         .filter((l) => ["Every", "Unit"].includes(l.firstElementChild?.textContent))
         .map((l) => { const c = l.querySelector("input, select").getBoundingClientRect(); return { label: l.firstElementChild.textContent, top: c.top, height: c.height }; });`,
    );
    expect(fields.map((field) => field.label)).toEqual(["Every", "Unit"]);
    expect(fields[0].top).toBe(fields[1].top);
    expect(fields[0].height).toBe(fields[1].height);
    const edges = await client.execute<Array<{ top: number; height: number }>>(
      `return [...document.querySelectorAll("dialog fieldset fieldset > div")].map((body) => {
         const style = getComputedStyle(body);
         return { top: parseFloat(style.borderTopWidth), height: body.getBoundingClientRect().height };
       });`,
    );
    expect(edges.length).toBeGreaterThan(0);
    for (const edge of edges) expect(edge.top).toBe(1);
    await client.pressKeys([ESCAPE]);
  });

  it("writes the schedule editor's time as one word, with no room inside it", async () => {
    await go(client, "#/scheduled");
    await click(client, "button", "Create manually");
    await untilText(client, "Create schedule");
    await inPageTask(
      client,
      `${SET_FIELD}
       const cadence = [...document.querySelectorAll(":is(dialog, [role=dialog]) label")].find((l) => l.firstElementChild?.textContent === "Cadence").querySelector("select");
       setField(cadence, "daily");
       return null;`,
    );
    const field = await until("the time field", () => box(client, ":is(dialog, [role=dialog]) input[type=time]"));
    // The columns of the field that hold ink, as the screen shows them (the window sits at the
    // screen's corner): "09:00" is five glyphs that stand as close as a word's letters.
    const out = spawnSync(
      "import",
      ["-window", "root", "-crop", `${Math.round(field.width - 24)}x20+${Math.round(field.left + 12)}+${Math.round(field.top + 10)}`, "-depth", "8", "txt:-"],
      { encoding: "utf8", timeout: 20_000 },
    ).stdout;
    const inked = new Set<number>();
    for (const [, x, r, g, b] of out.matchAll(/^(\d+),\d+: \((\d+),(\d+),(\d+)/gm)) {
      if (Number(r) + Number(g) + Number(b) < 3 * 140) inked.add(Number(x));
    }
    const columns = [...inked].sort((a, b) => a - b);
    const gaps = columns.slice(1).map((x, i) => x - columns[i] - 1);
    expect(columns.length).toBeGreaterThan(10);
    expect(Math.max(...gaps)).toBeLessThanOrEqual(3);
    await client.pressKeys([ESCAPE]);
  });

  it.each(["light", "dark"])("draws the schedule editor's choice lists and text fields on the %s theme's tokens", async (theme) => {
    await client.setWindowSize(1280, 860);
    await go(client, "#/scheduled");
    const toggle = theme === "dark" ? "Switch to dark theme" : "Switch to light theme";
    if (await client.execute<boolean>(`return document.querySelector(arguments[0]) !== null`, [`button[aria-label="${toggle}"]`])) {
      await click(client, `button[aria-label="${toggle}"]`);
    }
    await until("the theme", () => client.execute<boolean>(`return document.documentElement.dataset.theme === arguments[0]`, [theme]));
    await click(client, "button", "Create manually");
    await untilText(client, "Create schedule");
    // What the tokens give, resolved where the editor draws its fields, and what the control was given.
    const controls = await client.execute<Array<{ label: string; tag: string; left: number; top: number; height: number; background: string; border: string; text: string; tokens: { border: string; text: string; backgrounds: string[] } }>>(
      `const resolve = (property, value, where) => {
         const probe = document.createElement("span");
         probe.style.setProperty(property, value);
         where.append(probe);
         const color = getComputedStyle(probe).getPropertyValue(property);
         probe.remove();
         return color;
       };
       return [...document.querySelectorAll("dialog label")]
         .filter((l) => ["Name", "Unit"].includes(l.firstElementChild?.textContent))
         .map((l) => {
           const c = l.querySelector("input, select");
           const style = getComputedStyle(c);
           const { left, top, height } = c.getBoundingClientRect();
           return {
             label: l.firstElementChild.textContent, tag: c.tagName, left, top, height,
             background: style.backgroundColor, border: style.borderTopColor, text: style.color,
             tokens: {
               border: resolve("color", "var(--border)", l),
               text: resolve("color", "var(--text)", l),
               backgrounds: ["var(--bg)", "var(--surface)", "var(--soft)", "var(--control-background, var(--bg))"].map((v) => resolve("background-color", v, l)),
             },
           };
         });`,
    );
    expect(controls.map((control) => [control.label, control.tag])).toEqual([["Name", "INPUT"], ["Unit", "SELECT"]]);
    const rgb = (css: string) => (/^rgba?\((\d+), (\d+), (\d+)/.exec(css) ?? []).slice(1).map(Number);
    for (const control of controls) {
      expect(control.tokens.backgrounds).toContain(control.background);
      expect(control.border).toBe(control.tokens.border);
      expect(control.text).toBe(control.tokens.text);
      // As the screen shows it: the inside of the box, clear of its border and its text, is the token's colour.
      const out = spawnSync(
        "import",
        ["-window", "root", "-crop", `1x1+${Math.round(control.left + 4)}+${Math.round(control.top + control.height / 2)}`, "-depth", "8", "txt:-"],
        { encoding: "utf8", timeout: 20_000 },
      ).stdout;
      const pixel = /\((\d+),(\d+),(\d+)/.exec(out.split("\n")[1] ?? "")?.slice(1).map(Number);
      expect(pixel, `${control.label} at the ${theme} theme`).toEqual(rgb(control.background));
    }
    await client.pressKeys([ESCAPE]);
    await until("the closed dialog", () => client.execute<boolean>(`return document.querySelector("dialog") === null`));
  });

  it("keeps the blank between the hero's status dot and its eyebrow", async () => {
    await go(client, "#/");
    await untilText(client, "What can I grow for you?");
    const eyebrow = await client.execute<string>(
      `return [...document.querySelectorAll("main p")].find((p) => p.textContent.includes("YOUR AMBITION")).innerText`,
    );
    expect(eyebrow).toBe(" YOUR AMBITION, IN MOTION");
  });
});
