// Pictures of every route, in both themes, of the real client against the cloud stand-in: the
// whole virtual screen after each screen has settled, one PNG per route and theme. Comparing two
// builds' pictures shows what a change of the page's styles changed for a person.
//
//   CORVANTA_BIN_DIR=build/development/bin bash cmake/gui-env.sh npx tsx dev/screens/shoot.ts OUT_DIR
import { spawnSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { addJob } from "../cloud/src/areas/jobs";
import { saveContext } from "../cloud/src/areas/context";
import { serve } from "../cloud/src/server";
import { textFile } from "../cloud/src/workspaceFiles";
import { binDir, startClient, type Session } from "../../apps/client/e2e/driver";

const out = process.argv[2];
if (!out) throw new Error("usage: shoot.ts OUT_DIR");
mkdirSync(out, { recursive: true });

// The stand-in's clock stands still, so every date and elapsed time reads the same in each run.
let clock = Date.parse("2026-12-14T09:00:00.000Z");
const cloud = await serve({ httpPort: 8787, httpsPort: null, now: () => clock });
const account = cloud.state.defaultAccount.id;

async function api(method: string, path: string, body?: unknown): Promise<any> {
  const session = cloud.state.openSession(account);
  const reply = await fetch(`${cloud.origins.http}/api/coordinator${path}`, {
    method,
    headers: { origin: cloud.origins.http, cookie: `crvnt_session=${session.token}`, "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!reply.ok) throw new Error(`${method} ${path}: ${reply.status} ${await reply.text()}`);
  return reply.json();
}

// What the screens show: finished tasks, a conversation the agent played to its end, schedules,
// a custom connector and a saved profile.
const emails = addJob(cloud.state, account, { prompt: "Draft the onboarding emails", status: "succeeded" });
cloud.state.conversations.logOf(emails.sessionId).files.set("emails/welcome.md", textFile("emails/welcome.md", "# Welcome\n\nHello there.\n"));
addJob(cloud.state, account, { prompt: "Research competitors in the city bike market", status: "succeeded" });
const launch = addJob(cloud.state, account, { prompt: "Plan our spring launch" });
for (let step = 0; step < 30; step++) {
  clock += 500;
  await api("GET", `/sessions/${launch.sessionId}/sync`);
}
const weekly = (await api("POST", "/schedules", {
  name: "Weekday brief",
  prompt: "Summarise yesterday's sign-ups.",
  recurrence: { kind: "cron", expression: "15 8 * * MON-FRI" },
  timezone: "Europe/Berlin",
  targetMode: "new_chat",
})).schedule;
await api("POST", "/schedules", {
  name: "Monthly review",
  prompt: "Review last month's growth.",
  recurrence: { kind: "interval", minutes: 1440 },
  timezone: "UTC",
  targetMode: "new_chat",
});
await api("POST", "/connectors", {
  name: "Warehouse",
  endpointUrl: "https://mcp.example.test/",
  projectKey: "account",
  authMode: "none",
  credential: { mode: "none" },
  metadata: {},
});
// One run by hand, so the run history has a row with its "New result".
await api("POST", `/schedules/${weekly.id}/run`, { revision: weekly.revision, idempotencyKey: "shoot-run" });
for (let step = 0; step < 30; step++) {
  clock += 500;
  await api("GET", `/schedules/${weekly.id}/occurrences?limit=5`);
}
saveContext(cloud.state, account, "business", "# Acme Bikes\n\nWe sell **city bikes** to commuters.\n\n- Audience: commuters\n- Voice: friendly");

// No computer-use helper, so the My Computer card reads the same whichever build runs.
const client = await startClient({ env: { FRAMEWORK_OPENER: "/bin/true", CORVANTA_TEST_HELPER_DIR: "/nonexistent" } });

async function until(what: string, probe: () => Promise<boolean>, ms = 20_000): Promise<void> {
  const end = Date.now() + ms;
  while (!(await probe().catch(() => false))) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
const text = () => client.execute<string>("return document.body.innerText");
const shown = (words: string) => until(`"${words}"`, async () => (await text()).includes(words));
// Clicks as a person does, with the pointer (the window sits at the screen's corner), on the
// element the finder script answers once it shows, then moves the pointer out of the way, so no
// hover differs from what a click leaves.
async function clickOn(what: string, finder: string, args: unknown[]) {
  let box: { x: number; y: number } | null = null;
  await until(what, async () => {
    box = await client.execute<{ x: number; y: number } | null>(
      `const found = (() => { ${finder} })();
       if (!found) return null;
       found.scrollIntoView({ block: "nearest" });
       const r = found.getBoundingClientRect();
       return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`,
      args,
    );
    return box !== null;
  });
  const { x, y } = box!;
  spawnSync("xdotool", ["mousemove", "--sync", String(Math.round(x)), String(Math.round(y)), "click", "1"]);
  spawnSync("xdotool", ["mousemove", "--sync", "1279", "859"]);
}
/** The first enabled button, link or switch whose label or text is the name, else whose text begins with it. */
const press = (name: string) =>
  clickOn(
    `"${name}" to press`,
    `const all = [...document.querySelectorAll("button, a, [role=switch]")].filter((e) => !e.disabled && e.getClientRects().length > 0);
     return all.find((e) => (e.getAttribute("aria-label") || e.textContent).trim() === arguments[0])
       ?? all.find((e) => e.textContent.trim().startsWith(arguments[0]));`,
    [name],
  );
/** The first element of the selector whose text holds the words. */
const click = (selector: string, words: string) =>
  clickOn(`${selector} "${words}"`, `return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1]));`, [
    selector,
    words,
  ]);
const go = (hash: string) => client.execute(`location.hash = arguments[0]; return null;`, [hash]);

async function signIn(session: Session) {
  await until("the sign-in button", () =>
    session.execute<boolean>("const b = document.querySelector('.sign-in-button'); return !!b && !b.disabled"),
  );
  await session.execute("document.querySelector('.sign-in-button').click(); return null");
  await until("the sign-in request", async () => cloud.state.signIns.size > 0);
  const [request] = [...cloud.state.signIns.values()];
  const reply = await fetch(`${cloud.origins.http}/auth/native/authorize?request=${encodeURIComponent(request.id)}&format=json`);
  const { callback } = (await reply.json()) as { callback: string };
  spawnSync(`${binDir}/corvanta`, [callback], { timeout: 20_000 });
  await shown("Cloud workspace");
}

// What a person sees of each element that shows text or is a control: its box and the styles
// that draw it, keyed by its text, so two builds' screens compare element by element.
const LAYOUT = `
  const keep = new Set(["svg", "img", "input", "select", "textarea", "button", "hr", "dialog", "aside", "article",
    "section", "header", "main", "nav", "form", "label", "a", "li", "table", "td", "th", "details", "summary", "fieldset"]);
  const seen = new Map();
  const found = [];
  for (const node of document.querySelectorAll("body *")) {
    const tag = node.tagName.toLowerCase();
    if (node.closest("svg") && tag !== "svg") continue;
    const own = [...node.childNodes].filter((child) => child.nodeType === 3).map((child) => child.textContent.trim()).join(" ").trim();
    if (own === "" && !keep.has(tag)) continue;
    const box = node.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) continue;
    const style = getComputedStyle(node);
    if (style.visibility === "hidden") continue;
    const named = (element) => {
      const text = [...element.childNodes].filter((child) => child.nodeType === 3).map((child) => child.textContent.trim()).join(" ").trim();
      return (text || element.getAttribute("aria-label") || element.getAttribute("placeholder") || "").slice(0, 48);
    };
    // An element without a name of its own is known by its nearest named ancestor.
    let label = named(node);
    for (let up = node.parentElement; label === "" && up; up = up.parentElement) {
      const name = named(up) || (up.textContent || "").trim().slice(0, 32);
      if (name !== "") label = "in " + up.tagName.toLowerCase() + ":" + name;
    }
    const base = tag + ":" + label;
    const count = (seen.get(base) ?? 0) + 1;
    seen.set(base, count);
    found.push({
      key: base + "#" + count,
      box: [box.x, box.y, box.width, box.height].map(Math.round),
      style: {
        color: style.color, background: style.backgroundColor, font: style.fontSize + " " + style.fontWeight + " " + style.fontFamily.split(",")[0],
        lineHeight: style.lineHeight, letterSpacing: style.letterSpacing, transform: style.textTransform,
        border: ["Top", "Right", "Bottom", "Left"].map((side) => style["border" + side + "Width"] + " " + style["border" + side + "Style"] + " " + style["border" + side + "Color"]).join(", "),
        radius: style.borderRadius, shadow: style.boxShadow, opacity: style.opacity, padding: style.padding,
      },
    });
  }
  return found;`;

// Scrolls what scrolls (the open dialog's content, else the largest scrolling region) to its top
// or its end; answers whether anything moved.
const SCROLL = `
  const dialog = document.querySelector("dialog[open], [role=dialog]");
  const inside = dialog ? [dialog, ...dialog.querySelectorAll("*")] : [document.scrollingElement, ...document.querySelectorAll("*")];
  const regions = inside.filter((node) => node && node.scrollHeight > node.clientHeight + 4 &&
    (node === document.scrollingElement || ["auto", "scroll"].includes(getComputedStyle(node).overflowY)));
  const region = regions.sort((a, b) => b.clientHeight - a.clientHeight)[0];
  if (!region) return false;
  const before = region.scrollTop;
  region.scrollTop = arguments[0] === "end" ? region.scrollHeight : 0;
  return region.scrollTop !== before;`;

async function capture(name: string) {
  // Fonts, transitions and the last paint settle first.
  await new Promise((resolve) => setTimeout(resolve, 700));
  spawnSync("import", ["-window", "root", join(out, `${name}.png`)]);
  writeFileSync(join(out, `${name}.json`), JSON.stringify(await client.execute(LAYOUT), null, 1));
  console.log(name);
}

/** The screen as it opens, then its end and its top when it scrolls. */
async function shoot(name: string) {
  await capture(name);
  if (await client.execute<boolean>(SCROLL, ["end"])) await capture(`${name}-end`);
  if (await client.execute<boolean>(SCROLL, ["top"])) await capture(`${name}-top`);
}

interface Screen {
  name: string;
  hash: string;
  wait: string;
  /** Steps after the screen shows, for a dialog or a panel. */
  then?: () => Promise<void>;
  /** Steps after the pictures, to leave the cloud as it was. */
  after?: () => Promise<void>;
}

const screens: Screen[] = [
  { name: "home", hash: "#/", wait: "What can I grow for you?" },
  { name: "tasks", hash: "#/tasks", wait: "Pick up where you left off." },
  { name: "library", hash: "#/library", wait: "Every idea, with a place for what comes next." },
  {
    name: "library-drawer",
    hash: "#/library",
    wait: "Every idea, with a place for what comes next.",
    then: async () => {
      await click(".folder-card", "Draft the onboarding emails");
      await shown("All workspace files");
    },
  },
  {
    name: "library-drawer-file",
    hash: "#/library",
    wait: "Every idea, with a place for what comes next.",
    then: async () => {
      await click(".folder-card", "Draft the onboarding emails");
      await press("emails");
      await press("welcome.md");
      await shown("Hello there.");
    },
  },
  { name: "conversation", hash: `#/tasks/${launch.sessionId}`, wait: "Task completed" },
  {
    name: "conversation-files",
    hash: `#/tasks/${launch.sessionId}`,
    wait: "Task completed",
    then: async () => {
      await press("Files");
      await shown("All workspace files");
    },
  },
  { name: "scheduled", hash: "#/scheduled", wait: "Recurring work, connected GitHub triggers, and their results." },
  {
    name: "schedule-create",
    hash: "#/scheduled",
    wait: "Recurring work, connected GitHub triggers, and their results.",
    then: async () => {
      await press("Create manually");
      await shown("Skills for this schedule");
    },
  },
  {
    name: "schedule-create-github",
    hash: "#/scheduled",
    wait: "Recurring work, connected GitHub triggers, and their results.",
    then: async () => {
      await press("Create manually");
      await shown("Skills for this schedule");
      await click("label", "GitHub event");
      await shown("Each GitHub pull request, issue, or release keeps its own chat.");
    },
  },
  {
    name: "scheduled-runs",
    hash: "#/scheduled",
    wait: "Recurring work, connected GitHub triggers, and their results.",
    then: async () => {
      await press("Recent runs");
      await shown("The latest five runs from each schedule.");
    },
  },
  { name: "schedule-detail", hash: `#/scheduled/${weekly.id}`, wait: "SCHEDULED WORK" },
  {
    name: "schedule-edit",
    hash: `#/scheduled/${weekly.id}`,
    wait: "SCHEDULED WORK",
    then: async () => {
      await press("Edit");
      await shown("Edit schedule");
    },
  },
  {
    name: "schedule-archive",
    hash: `#/scheduled/${weekly.id}`,
    wait: "SCHEDULED WORK",
    then: async () => {
      await press("Archive");
      await shown("Archive schedule?");
    },
  },
  { name: "skills", hash: "#/customize/skills", wait: "Skill library" },
  {
    name: "skills-add",
    hash: "#/customize/skills",
    wait: "Skill library",
    then: async () => {
      await press("Add a skill");
      await shown("Upload a SKILL.md package to this workspace.");
    },
  },
  { name: "connectors", hash: "#/customize/connectors", wait: "Meta Ads" },
  {
    name: "connectors-add",
    hash: "#/customize/connectors",
    wait: "Warehouse",
    then: async () => {
      await press("Add custom connector");
      await shown("Save a trusted MCP or API endpoint");
    },
  },
  { name: "agents", hash: "#/customize/agents", wait: "Use your Claude subscription." },
  {
    name: "agents-claude-pending",
    hash: "#/customize/agents",
    wait: "Use your Claude subscription.",
    then: async () => {
      await clickOn("Claude Code's Connect", `return document.querySelectorAll("article")[2]?.querySelector("button");`, []);
      await shown("Finish signing in to connect your subscription.");
    },
    after: () => press("Cancel Claude Code sign-in").then(() => shown("Use your Claude subscription.")),
  },
  { name: "settings", hash: "#/settings", wait: "A little more you." },
  { name: "business-profile", hash: "#/settings/business-profile", wait: "What Corvanta will read" },
  { name: "about-you", hash: "#/settings/about-you", wait: "What Corvanta will read" },
  { name: "billing", hash: "#/settings/billing", wait: "Recent metered tasks" },
  {
    name: "business-profile-conflict",
    hash: "#/settings/business-profile",
    wait: "What Corvanta will read",
    then: async () => {
      await client.execute(
        `const field = document.querySelector('textarea[aria-label="Business Profile Markdown"]');
         Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(field, arguments[0]);
         field.dispatchEvent(new Event("input", { bubbles: true }));
         return null;`,
        ["# Acme Bikes\n\nWe sell **city and cargo bikes**."],
      );
      saveContext(cloud.state, account, "business", "# Acme Bikes\n\nChanged on the web.");
      await press("Save Business Profile");
      await shown("This profile changed elsewhere");
    },
  },
];

async function theme(wanted: "light" | "dark") {
  const current = await client.execute<string>("return document.documentElement.dataset.theme");
  if (current !== wanted) {
    // The settings screen's own choice, which a narrow window shows as well.
    await go("#/settings");
    await shown("A little more you.");
    await press(wanted === "light" ? "Light" : "Dark");
  }
  await until(`the ${wanted} theme`, async () => (await client.execute<string>("return document.documentElement.dataset.theme")) === wanted);
}

try {
  await signIn(client);
  for (const [width, suffix] of [
    [1280, ""],
    [700, "-narrow"],
  ] as const) {
    await client.setWindowSize(width, 860);
    for (const wanted of ["light", "dark"] as const) {
      await theme(wanted);
      for (const screen of width === 1280 ? screens : screens.filter((s) => ["home", "conversation-files", "library-drawer", "schedule-create"].includes(s.name))) {
        // A fresh route each time, so no dialog or panel of the last one stays open.
        await go("#/settings");
        await shown("A little more you.");
        await go(screen.hash);
        await shown(screen.wait);
        await screen.then?.();
        await shoot(`${screen.name}${suffix}-${wanted}`);
        await screen.after?.();
      }
      if (width === 700) {
        await go("#/");
        await shown("What can I grow for you?");
        await press("Open menu");
        await shoot(`home-drawer${suffix}-${wanted}`);
        await press("Close menu");
      }
    }
  }
  await client.setWindowSize(1280, 860);
  await go("#/settings");
  await press("Sign out of this device");
  await shown("Continue with Corvanta");
  for (const wanted of ["light", "dark"] as const) {
    await theme(wanted);
    await go("#/tasks");
    await shown("Your work, wherever you are.");
    await shoot(`signed-out-tasks-${wanted}`);
    await go("#/");
    await shown("What can I grow for you?");
    await shoot(`signed-out-home-${wanted}`);
  }
} finally {
  await client.close();
  await cloud.close();
}
process.exit(0);
