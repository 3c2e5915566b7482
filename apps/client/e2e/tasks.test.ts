import { spawn } from "node:child_process";
import { readdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { developmentSettings } from "../../../dev/cloud/src/buildSettings";
import { serve, type Cloud } from "../../../dev/cloud/src/server";
import { binDir, startClient, type Session } from "./driver";
import { click, inPageTask, SET_FIELD, untilSignInOffered } from "./helpers";
import { until } from "./peers";

const certs = fileURLToPath(new URL("../../../dev/certs/", import.meta.url));
const assets = fileURLToPath(new URL("../dist/assets/", import.meta.url));
const BIG = 16_777_216 + 1_234_567;
const SMALL = 4_321;

// The same bytes on both sides: the page builds them, the test compares against its own copy.
const pattern = (size: number, seed: number) => {
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 31 + seed + (i >> 12)) & 0xff;
  return bytes;
};

describe("a task with attachments", () => {
  let cloud: Cloud;
  let client: Session;

  beforeAll(async () => {
    cloud = await serve({ httpPort: 8787, httpsPort: null, uploadsPort: developmentSettings.uploadHostPort, certFile: `${certs}server.pem`, keyFile: `${certs}server.key` });
    // The system browser is played by the test, so opening the sign-in page does nothing.
    client = await startClient({ env: { FRAMEWORK_OPENER: "true" } });
  });
  afterAll(async () => {
    await client?.close();
    await cloud?.close();
  });

  it("signs in, uploads two files with progress, and the cloud has the task and the exact bytes", async () => {
    await untilSignInOffered(client, "sign-in");
    await client.execute(`document.querySelector(".sign-in-button").click()`);
    const request = await until(() => [...cloud.state.signIns.values()].at(-1), "the sign-in request", 10_000);
    const reply = await fetch(`${cloud.origins.http}/auth/native/authorize?request=${request.id}&format=json`);
    const { callback } = (await reply.json()) as { callback: string };
    spawn(`${binDir}/corvanta`, [callback], { stdio: "ignore" });
    await until(
      () => client.execute<boolean>(`return !!document.querySelector('[aria-label="Attach files"]')`).then((v) => v || undefined),
      "the signed-in composer",
      20_000,
    );

    const typed = await inPageTask<unknown>(
      client,
      `${SET_FIELD}
       const area = document.querySelector('textarea[aria-label="Your task"]');
       setField(area, arguments[0]);
       const heard = { value: area.value, draft: sessionStorage.getItem("corvanta.client.new-task-draft"), send: document.querySelector('button[aria-label="Send task"]')?.disabled };
       const make = (size, seed) => { const b = new Uint8Array(size); for (let i = 0; i < size; i++) b[i] = (i * 31 + seed + (i >> 12)) & 0xff; return b; };
       setField(document.querySelector('[data-testid="attachment-input"]'), [
         new File([make(${BIG}, 1)], "market-data.bin", { type: "application/octet-stream" }),
         new File([make(${SMALL}, 2)], "brief.txt", { type: "text/plain" }),
       ]);
       return heard;`,
      ["Research my competitors using the attached data."],
    );

    const seen = new Set<string>();
    const texts = new Set<string>();
    await until(async () => {
      const statuses = await client.execute<string[]>(
        `return [...document.querySelectorAll('[data-testid="attachment-status"]')].map((node) => node.textContent)`,
      );
      statuses.forEach((status) => seen.add(status));
      texts.add(await client.execute<string>(`return document.querySelector('textarea[aria-label="Your task"]')?.value ?? "(none)"`));
      return statuses.length === 2 && statuses.every((status) => status === "Ready") ? true : undefined;
    }, "both uploads", 60_000);
    expect([...seen].some((status) => /^\d+%$/.test(status) || status === "Uploading…")).toBe(true);

    // The button is enabled a render after the uploads show "Ready"; a click before that is lost.
    await click(client, 'button[aria-label="Send task"]').catch(async (error: Error) => {
      const shown = await client.execute<unknown>(
        `const send = document.querySelector('button[aria-label="Send task"]');
         return {
           text: document.querySelector('textarea[aria-label="Your task"]')?.value,
           send: send ? (send.disabled ? "disabled" : "enabled") : "absent",
           textareas: document.querySelectorAll("textarea").length,
           draft: sessionStorage.getItem("corvanta.client.new-task-draft"),
           route: location.hash,
           page: document.body.innerText.slice(0, 1000),
         };`,
      );
      throw new Error(`${error.message}; the composer shows ${JSON.stringify(shown)}; right after typing ${JSON.stringify(typed)}; during the uploads ${JSON.stringify([...texts])}`);
    });
    const job = await until(() => cloud.state.jobsOf(cloud.state.defaultAccount.id)[0], "the task", 20_000);
    expect(job.prompt).toBe("Research my competitors using the attached data.");
    const attachments = job.metadata.attachments as Array<{ uploadId: string; name: string; sizeBytes: number }>;
    expect(attachments.map((a) => [a.name, a.sizeBytes])).toEqual([
      ["market-data.bin", BIG],
      ["brief.txt", SMALL],
    ]);
    const [big, small] = attachments.map((a) => cloud.state.uploads.records.get(a.uploadId)!);
    expect(big.flow).toBe("multipart");
    expect(big.bytes?.equals(pattern(BIG, 1))).toBe(true);
    expect(small.bytes?.equals(pattern(SMALL, 2))).toBe(true);
    expect(big.requests.every((r) => r.headers.cookie === undefined && r.headers.origin === undefined)).toBe(true);
    await until(async () => ((await client.url()).includes(`#/tasks/${job.sessionId}`) ? true : undefined), "the conversation", 10_000);
  });

  it("sends a request body given as a Blob through the page's fetch, and the client keeps running", async () => {
    // The page's own fetch module, as the build named it.
    const chunk = readdirSync(assets).find((name) => /^http-[\w-]+\.js$/.test(name));
    const stored = await client.executeAsync<string>(
      `const done = arguments[arguments.length - 1];
       window[Symbol.for("framework.ipc")].invoke("plugin:secure-storage|get_item", { key: arguments[0] }).then(done, (e) => done(String(e)));`,
      [`corvanta.web-session:${cloud.origins.http}`],
    );
    const { token } = JSON.parse(stored) as { token: string };
    const padding = "x".repeat(900_000);
    const status = await client.executeAsync<number | string>(
      `const [chunk, origin, token, padding, done] = arguments;
       import("/assets/" + chunk).then(async ({ fetch }) => {
         const body = new Blob([JSON.stringify({ prompt: "Sent as a Blob", submissionId: "blob-body", metadata: { padding } })], { type: "application/json" });
         const response = await fetch(origin + "/api/coordinator/jobs", {
           method: "POST",
           headers: { origin, cookie: "crvnt_session=" + token, "content-type": "application/json" },
           body,
         });
         done(response.status);
       }).catch((error) => done("rejected: " + error));`,
      [chunk, cloud.origins.http, token, padding],
    );
    expect(status).toBe(200);
    const job = cloud.state.jobsOf(cloud.state.defaultAccount.id).find((candidate) => candidate.submissionId === "blob-body");
    expect(job?.prompt).toBe("Sent as a Blob");
    expect(job?.metadata.padding).toBe(padding);
    expect(await client.title()).toBe("Corvanta — Your growth workspace");
  });
});
