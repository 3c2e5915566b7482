import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { startCloud } from "./cloud";

let cloud: Awaited<ReturnType<typeof startCloud>>;
let token: string;

beforeEach(async () => {
  cloud = await startCloud({ seedJobs: 45 });
  token = cloud.state.openSession(cloud.state.defaultAccount.id).token;
});
afterEach(() => cloud.close());

async function page(cursor?: string) {
  const response = await cloud.call(`/api/coordinator/jobs${cursor ? `?cursor=${encodeURIComponent(cursor)}` : ""}`, { token });
  expect(response.status).toBe(200);
  return (await response.json()) as { jobs: Array<{ id: string; prompt: string }>; nextCursor: string | null };
}

describe("task history", () => {
  it("pages newest first until the cursor runs out", async () => {
    const first = await page();
    const second = await page(first.nextCursor!);
    const third = await page(second.nextCursor!);
    expect([first.jobs.length, second.jobs.length, third.jobs.length]).toEqual([20, 20, 5]);
    expect(third.nextCursor).toBeNull();
    expect(first.jobs[0].prompt).toMatch(/^Sample task 45/);
    const ids = [...first.jobs, ...second.jobs, ...third.jobs].map((job) => job.id);
    expect(new Set(ids).size).toBe(45);
  });

  it.each([
    ["without a session", "/api/coordinator/jobs", "", 401],
    ["with a broken cursor", "/api/coordinator/jobs?cursor=nope", "token", 400],
  ])("refuses a request %s", async (_name, path, auth, status) => {
    const response = await cloud.call(path, auth ? { token } : {});
    expect(response.status).toBe(status);
  });

  it("creates a task once per submission id", async () => {
    const body = { prompt: "Build a growth plan", title: "Build a growth plan", harnessId: "ternix", submissionId: "submission_1" };
    const first = (await (await cloud.call("/api/coordinator/jobs", { body, token })).json()) as { job: { id: string; sessionId: string } };
    const again = (await (await cloud.call("/api/coordinator/jobs", { body, token })).json()) as { job: { id: string } };
    expect(again.job.id).toBe(first.job.id);
    expect(first.job.sessionId).toMatch(/^[A-Za-z0-9_-]+$/);
    expect((await page()).jobs[0].id).toBe(first.job.id);
  });
});
