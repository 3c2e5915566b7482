// The simulated agent: every active task plays the same short script of plan updates, streamed
// and Markdown messages, tool use and workspace files, then completes. Time comes from the
// state's clock, so the script advances whenever the stand-in is asked anything.
import type { AgentRun } from "./conversationsState";
import type { CloudState, Job } from "./state";
import { barChartPng, patternFile, pngFile, textFile } from "./workspaceFiles";

const ACTIVE = new Set(["created", "queued", "leased", "running", "stopping"]);
const STOP_TAKES_MS = 600;

interface Step {
  at: number;
  run: (context: StepContext) => void;
}

interface StepContext {
  job: Job;
  run: AgentRun;
  at: string;
  emit: (type: string, payload: Record<string, unknown>) => void;
  write: (file: ReturnType<typeof textFile>) => void;
  status: (status: string) => void;
}

type PlanState = "pending" | "in_progress" | "completed";
const PLAN = ["Research the market", "Draft the growth plan", "Chart the expected lift", "Summarise for the team"];

function plan(...states: PlanState[]): Record<string, unknown> {
  return { plan: { items: PLAN.map((text, index) => ({ id: `step-${index + 1}`, text, status: states[index] })) } };
}

const NOTES = `# Research notes

- Three competitors lead on referral programs.
- Content partnerships convert at twice the rate of paid social.
- Customers ask most about onboarding time.

See the chart in /workspace/charts/growth.png.
`;

export function finalMessage(job: Job): string {
  return `## Growth plan

Here is the plan for **${job.title || "your task"}**.

| Channel | Effort | Expected lift |
|---|---|---|
| Referral program | Low | 12% |
| Content partnerships | Medium | 18% |
| Paid social tests | High | 9% |

- [x] Research the market
- [x] Draft the plan
- [ ] Review it with your team

\`\`\`ts
const budget = { referral: 2000, content: 3500, paid: 5000 };
\`\`\`

The notes are in /workspace/notes/research.md, the chart is \`/workspace/charts/growth.png\`, and the raw export is [export.bin](data/export.bin).`;
}

const SCRIPT: Step[] = [
  { at: 400, run: (c) => c.status("leased") },
  { at: 900, run: (c) => (c.status("running"), c.emit("plan.updated", plan("in_progress", "pending", "pending", "pending"))) },
  { at: 1_200, run: (c) => c.emit("message.assistant", { runtimeEventType: "message.started" }) },
  ...["I'll start by ", "looking at your market ", "and the channels that work for it."].map((delta, index) => ({
    at: 1_300 + index * 150,
    run: (c: StepContext) => c.emit("message.assistant", { assistantEventType: "text_delta", delta }),
  })),
  { at: 1_800, run: (c) => c.emit("message.assistant", { runtimeEventType: "message.finished" }) },
  { at: 2_000, run: (c) => c.emit("tool.started", { toolName: "web_search" }) },
  { at: 2_600, run: (c) => c.emit("tool.finished", { toolName: "web_search" }) },
  {
    at: 2_800,
    run: (c) => {
      c.write(textFile("notes/research.md", NOTES));
      c.emit("workspace.file.changed", { path: "notes/research.md" });
    },
  },
  { at: 3_000, run: (c) => c.emit("plan.updated", plan("completed", "in_progress", "pending", "pending")) },
  { at: 3_300, run: (c) => c.emit("tool.started", { toolName: "chrome_navigate" }) },
  { at: 3_800, run: (c) => c.emit("tool.finished", { toolName: "chrome_navigate" }) },
  {
    at: 4_000,
    run: (c) => {
      c.write(pngFile("charts/growth.png", barChartPng([0.55, 0.85, 0.4])));
      c.emit("artifact.created", { path: "charts/growth.png" });
    },
  },
  { at: 4_300, run: (c) => c.emit("plan.updated", plan("completed", "completed", "completed", "in_progress")) },
  {
    at: 4_600,
    run: (c) => {
      c.write(patternFile("data/export.bin"));
      c.emit("workspace.file.changed", { path: "data/export.bin" });
    },
  },
  { at: 5_000, run: (c) => c.emit("message.assistant", { text: finalMessage(c.job) }) },
  { at: 5_400, run: (c) => c.emit("plan.updated", plan("completed", "completed", "completed", "completed")) },
  {
    at: 5_600,
    run: (c) => {
      c.run.resultMarkdown = finalMessage(c.job);
      c.status("succeeded");
    },
  },
];

function apply(state: CloudState, job: Job, run: AgentRun, at: number, step: (context: StepContext) => void): void {
  const conversations = state.conversations;
  const log = conversations.logOf(job.sessionId);
  const stamp = new Date(at).toISOString();
  step({
    job,
    run,
    at: stamp,
    emit: (type, payload) => {
      run.sequence += 1;
      conversations.cursor += 1;
      log.events.push({ id: `evt_${conversations.cursor}`, jobId: job.id, sequence: run.sequence, type, payload, createdAt: stamp, cursor: conversations.cursor });
      job.updatedAt = stamp;
    },
    write: (file) => log.files.set(file.path, file),
    status: (status) => {
      job.status = status;
      job.updatedAt = stamp;
    },
  });
}

/** Plays every active task's script up to the present. */
export function advanceAgents(state: CloudState): void {
  const now = state.now();
  for (const jobs of state.jobs.values()) {
    for (const job of jobs) {
      if (!ACTIVE.has(job.status)) continue;
      let run = state.conversations.runs.get(job.id);
      if (!run) {
        run = { startedAt: Date.parse(job.createdAt) || now, steps: 0, sequence: 0 };
        state.conversations.runs.set(job.id, run);
      }
      if (run.stopRequestedAt !== undefined) {
        const at = run.stopRequestedAt + STOP_TAKES_MS;
        if (now >= at) apply(state, job, run, at, (c) => c.status("stopped"));
        continue;
      }
      while (run.steps < SCRIPT.length && now >= run.startedAt + SCRIPT[run.steps].at) {
        const step = SCRIPT[run.steps];
        run.steps += 1;
        apply(state, job, run, run.startedAt + step.at, step.run);
      }
    }
  }
}

/** Asks a running task to stop; true when it was still running. */
export function requestStop(state: CloudState, job: Job): boolean {
  if (!ACTIVE.has(job.status) || job.status === "stopping") return false;
  const run = state.conversations.runs.get(job.id) ?? { startedAt: state.now(), steps: SCRIPT.length, sequence: 0 };
  run.stopRequestedAt = state.now();
  state.conversations.runs.set(job.id, run);
  job.status = "stopping";
  job.updatedAt = new Date(state.now()).toISOString();
  return true;
}
