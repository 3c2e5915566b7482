// Scheduled work the stand-in keeps: schedules per account, their occurrences, the idempotency
// keys of manual runs, the connected GitHub repositories and the test controls.

export interface StoredCondition {
  field: "author" | "actor";
  operator: "is_one_of" | "is_not_one_of";
  values: string[];
}

export interface StoredTrigger {
  kind: "github";
  connectorId: string;
  repository: string;
  rules: Array<{ event: string; conditions: StoredCondition[] }>;
}

export type StoredRecurrence = { kind: "interval"; minutes: number } | { kind: "cron"; expression: string };

export interface StoredSchedule {
  id: string;
  accountId: string;
  kind: "schedule" | "github";
  name: string | null;
  prompt: string;
  status: "enabled" | "disabled" | "archived";
  revision: number;
  skillIds: string[] | null;
  createdAt: string;
  updatedAt: string;
  recurrence?: StoredRecurrence;
  timezone?: string;
  nextDueAt?: string | null;
  targetMode?: "new_chat" | "existing_chat";
  sessionId?: string;
  /** The chat a new_chat schedule reuses, kept while the schedule targets another chat. */
  dedicatedSessionId?: string;
  trigger?: StoredTrigger;
}

export interface StoredOccurrence {
  /** Increasing per stand-in; history cursors name one. */
  seq: number;
  submissionId: string;
  triggerType: "manual" | "schedule" | "github";
  nominalAt: string;
  status: string;
  unread: boolean;
  lastError?: string;
  runError?: string;
  jobId?: string;
  sessionId?: string;
  /** The run status when no task was made for the occurrence. */
  runStatus?: string;
}

export interface Repository {
  connectorId: string;
  fullName: string;
}

export interface SchedulesState {
  byAccount: Map<string, StoredSchedule[]>;
  /** Occurrences per schedule id, newest first. */
  occurrences: Map<string, StoredOccurrence[]>;
  /** "schedule id:idempotency key" to the submission id of the run it made. */
  runKeys: Map<string, string>;
  repositories: Repository[];
  activeLimit: number;
  /** Test control: every schedule path answers 503 "maintenance" while set. */
  maintenance: boolean;
  /** Test control: the next this many manual runs are made, then their replies are cut off. */
  interruptRuns: number;
  sequence: number;
}

export function createSchedulesState(): SchedulesState {
  return {
    byAccount: new Map(),
    occurrences: new Map(),
    runKeys: new Map(),
    repositories: [
      { connectorId: "conn_github_dev", fullName: "corvanta-dev/website" },
      { connectorId: "conn_github_dev", fullName: "corvanta-dev/api" },
    ],
    activeLimit: 10,
    maintenance: false,
    interruptRuns: 0,
    sequence: 0,
  };
}
