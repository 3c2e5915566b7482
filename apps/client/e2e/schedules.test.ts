import { spawn } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { schedulesOf } from "../../../dev/cloud/src/areas/schedules";
import { occurrencesOf } from "../../../dev/cloud/src/scheduleRuns";
import { serve, type Cloud } from "../../../dev/cloud/src/server";
import { binDir, startClient, type Session } from "./driver";
import { inPageTask, SET_FIELD, untilSignInOffered } from "./helpers";
import { until } from "./peers";

// Page helpers: controls found by their visible label, values set the way React hears them.
const HELPERS = `${SET_FIELD}
  const field = (label) => [...document.querySelectorAll("label")]
    .find((l) => l.firstElementChild && l.firstElementChild.textContent === label)
    ?.querySelector("input, select, textarea");
  const set = (label, value) => setField(field(label), value);
  const button = (text) => [...document.querySelectorAll("button")].find((b) => b.textContent === text);
`;

describe("scheduled work", () => {
  let cloud: Cloud;
  let client: Session;
  const account = () => cloud.state.defaultAccount.id;
  const page = (script: string, args: unknown[] = []) => client.execute<unknown>(`${HELPERS}\n${script}`, args);
  // Fields are set in a task of the page, as a person's edits arrive.
  const edit = (script: string) => inPageTask(client, `${HELPERS}\n${script}`);
  const text = () => client.execute<string>("return document.body.innerText");
  const shown = (words: string, ms = 15_000) => until(async () => ((await text()).includes(words) ? true : undefined), words, ms);
  const press = async (label: string) => {
    await until(() => page(`const b = button(arguments[0]); return b && !b.disabled ? true : undefined;`, [label]).then((v) => v ?? undefined), `the button ${label}`, 15_000);
    await page(`button(arguments[0]).click(); return null;`, [label]);
  };

  beforeAll(async () => {
    cloud = await serve({ httpPort: 8787, httpsPort: null });
    client = await startClient({ env: { FRAMEWORK_OPENER: "true" } });
  });
  afterAll(async () => {
    await client?.close();
    await cloud?.close();
  });

  it("creates a weekday schedule, edits its time, pauses, resumes, runs it by hand once and archives it", async () => {
    await untilSignInOffered(client, "sign-in");
    await client.execute(`document.querySelector(".sign-in-button").click()`);
    const request = await until(() => [...cloud.state.signIns.values()].at(-1), "the sign-in request", 10_000);
    const reply = await fetch(`${cloud.origins.http}/auth/native/authorize?request=${request.id}&format=json`);
    const { callback } = (await reply.json()) as { callback: string };
    spawn(`${binDir}/corvanta`, [callback], { stdio: "ignore" });
    await shown("Cloud workspace", 20_000);

    await client.execute(`location.hash = "#/scheduled"; return null;`);
    await press("Create manually");
    await until(() => page(`return field("Prompt") ? true : undefined;`), "the editor", 10_000);
    await edit(`set("Name", "Weekday brief"); set("Prompt", "Summarise yesterday's sign-ups."); set("Cadence", "weekdays"); return null;`);
    await edit(`set("Local time", "08:15"); set("Time zone", "europe/berlin"); return null;`);
    await press("Create schedule");
    const created = await until(() => schedulesOf(cloud.state, account())[0], "the new schedule", 15_000).catch(async (error: Error) => {
      const form = await page(
        `return { fields: arguments[0].map((label) => [label, field(label)?.value ?? null]), page: document.body.innerText.slice(0, 2000) };`,
        [["Name", "Prompt", "Cadence", "Local time", "Time zone"]],
      );
      throw new Error(`${error.message}; the page shows ${JSON.stringify(form)}`);
    });
    expect(created).toMatchObject({ name: "Weekday brief", recurrence: { kind: "cron", expression: "15 8 * * MON-FRI" }, timezone: "Europe/Berlin" });
    await until(async () => ((await client.url()).endsWith(`#/scheduled/${created.id}`) ? true : undefined), "the detail", 15_000);
    await shown("Weekdays at 08:15 · Europe/Berlin");

    await press("Edit");
    await until(() => page(`return field("Local time") ? true : undefined;`), "the edit dialog", 10_000);
    await edit(`set("Local time", "09:45"); return null;`);
    await press("Save changes");
    await shown("Weekdays at 09:45 · Europe/Berlin");
    expect(schedulesOf(cloud.state, account())[0]).toMatchObject({ revision: 2, recurrence: { expression: "45 9 * * MON-FRI" } });

    await press("Pause");
    await shown("Paused.");
    expect(schedulesOf(cloud.state, account())[0].status).toBe("disabled");
    await press("Resume");
    await shown("Active.");
    expect(schedulesOf(cloud.state, account())[0]).toMatchObject({ status: "enabled", revision: 4 });

    // The first answer is cut off after the run was made; the retry carries the same key.
    cloud.state.schedules.interruptRuns = 1;
    await press("Run now");
    await shown("The manual run response was interrupted.");
    await press("Retry confirming this run");
    await shown("The existing manual run was recovered.");
    expect(occurrencesOf(cloud.state, created.id)).toHaveLength(1);
    expect(cloud.state.schedules.runKeys.size).toBe(1);
    expect(cloud.state.jobsOf(account()).filter((job) => job.metadata.scheduleId === created.id)).toHaveLength(1);

    await press("Archive");
    await press("Confirm archive");
    await shown("Archived. Run history is retained.");
    expect(schedulesOf(cloud.state, account())[0].status).toBe("archived");
    expect(await text()).toContain("Manual run ·");

    await client.execute(`location.hash = "#/scheduled"; return null;`);
    await press("Archived (1)");
    await shown("Weekday brief");
  });
});
