import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { addJob } from "../../../dev/cloud/src/areas/jobs";
import { serve, type Cloud } from "../../../dev/cloud/src/server";
import { LARGE_FILE_BYTES, patternByte } from "../../../dev/cloud/src/workspaceFiles";
import { startClient, type Session } from "./driver";
import { CLOUD_PORT, click, fill, openerEnv, signIn, until, untilText } from "./helpers";

// The stand-in's agent plays its script on this clock, so the test decides when each step happens.
let clock = Date.now();
const advance = (ms: number) => (clock += ms);

const inPanel = (client: Session, script: string) =>
  client.execute<unknown>(`const panel = document.querySelector('aside[aria-label="Workspace files"]'); if (!panel) return null; ${script}`);

describe("a conversation with the simulated agent", () => {
  let cloud: Cloud;
  let client: Session;
  const saves = mkdtempSync(join(tmpdir(), "corvanta-saves-"));
  let sessionId = "";

  beforeAll(async () => {
    cloud = await serve({ httpPort: CLOUD_PORT, httpsPort: null, now: () => clock });
    sessionId = addJob(cloud.state, cloud.state.defaultAccount.id, { prompt: "Plan our spring launch" }).sessionId;
    client = await startClient({ env: { ...openerEnv(), CORVANTA_AUTOMATION_SAVE_DIR: saves } });
    await signIn(client, cloud);
  });
  afterAll(async () => {
    await client?.close();
    await cloud?.close();
    rmSync(saves, { recursive: true, force: true });
  });

  it("shows the running task's plan and messages as they arrive, and stops it", async () => {
    await click(client, 'section[aria-labelledby="recent-tasks-title"] a', "Plan our spring launch");
    await until("the conversation route", async () => (await client.url()).endsWith(`#/tasks/${sessionId}`));
    await untilText(client, "Queued · waiting to start");

    advance(1_000);
    await untilText(client, "Task progress · 0 of 4 steps");
    await untilText(client, "Working through the plan…");

    advance(1_000);
    await untilText(client, "I'll start by looking at your market and the channels that work for it.");
    await untilText(client, "Using tools…");

    await click(client, 'button[aria-label="Stop task"]');
    const [job] = cloud.state.jobsOf(cloud.state.defaultAccount.id);
    await until("the stop request", () => job.status === "stopping");
    await untilText(client, "Stopping task…");
    advance(600);
    await untilText(client, "Task stopped");
  });

  it("runs a follow-up to its end and shows its Markdown answer", async () => {
    await fill(client, 'textarea[aria-label="Your task"]', "Now chart the expected lift.");
    await click(client, 'button[aria-label="Send task"]');
    const jobs = () => cloud.state.jobsOf(cloud.state.defaultAccount.id).filter((job) => job.sessionId === sessionId);
    await until("the follow-up task", () => jobs().length === 2);
    expect(jobs()[0].prompt).toBe("Now chart the expected lift.");

    advance(6_000);
    await untilText(client, "Task completed");
    const turns = await client.execute<string[]>(`return [...document.querySelectorAll("article[data-job]")].map((turn) => turn.innerText)`);
    expect(turns).toHaveLength(2);
    expect(turns[0]).toContain("Task stopped");
    expect(turns[1]).toContain("Now chart the expected lift.");
    expect(turns[1]).toContain("All steps completed");
    const table = await client.execute<string[]>(`return [...document.querySelectorAll("article[data-job]:last-of-type .markdown td")].map((cell) => cell.textContent)`);
    expect(table.slice(0, 3)).toEqual(["Referral program", "Low", "12%"]);
  });

  it("opens workspace files from the answer's links, previews text and an image, and downloads the large file", async () => {
    await click(client, "article[data-job] .markdown a", "/workspace/notes/research.md");
    await until("the text preview", () =>
      inPanel(client, `return panel.querySelector(".markdown")?.textContent.includes("Three competitors lead on referral programs.") || null`),
    );
    expect(await inPanel(client, `return panel.querySelector("h2").textContent`)).toBe("research.md");

    // The note links the chart; the panel follows its own links.
    await click(client, 'aside[aria-label="Workspace files"] .markdown a', "growth.png");
    const size = await until("the decoded image", () =>
      inPanel(client, `const image = panel.querySelector("img"); return image?.complete && image.naturalWidth ? [image.naturalWidth, image.naturalHeight, image.alt] : null`),
    );
    expect(size).toEqual([360, 200, "growth.png"]);

    await click(client, "article[data-job] .markdown a", "export.bin");
    await until("the download invitation", () =>
      inPanel(client, `return panel.textContent.includes("Download this file to open it on your device.") || null`),
    );
    await click(client, 'aside[aria-label="Workspace files"] button', "Download");
    await until("the saved download", () => inPanel(client, `return panel.querySelector('[role="status"]')?.textContent === "File saved." || null`), 90_000);

    const bytes = readFileSync(join(saves, "export.bin"));
    expect(bytes.length).toBe(LARGE_FILE_BYTES);
    let wrong = -1;
    for (let i = 0; i < bytes.length && wrong < 0; i++) if (bytes[i] !== patternByte(i)) wrong = i;
    expect(wrong).toBe(-1);
  });
});
