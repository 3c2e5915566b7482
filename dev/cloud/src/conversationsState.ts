// What the simulated agent leaves behind per conversation: its numbered event log and the files
// of its workspace.

export interface EventRecord {
  id: string;
  jobId: string;
  sequence: number;
  type: string;
  payload: Record<string, unknown>;
  createdAt: string;
  /** The position in the log; the sync endpoint's cursors are these numbers. */
  cursor: number;
}

export interface WorkspaceFile {
  path: string;
  mediaType: string;
  sizeBytes: number;
  /** The bytes, produced afresh for every read so large files are never held whole. */
  read: () => AsyncIterable<Uint8Array>;
}

/** The simulated agent's progress through one task. */
export interface AgentRun {
  startedAt: number;
  steps: number;
  sequence: number;
  resultMarkdown?: string;
  stopRequestedAt?: number;
}

export interface ConversationLog {
  events: EventRecord[];
  files: Map<string, WorkspaceFile>;
}

export function createConversationsState() {
  return {
    cursor: 0,
    logs: new Map<string, ConversationLog>(),
    runs: new Map<string, AgentRun>(),
    logOf(sessionId: string): ConversationLog {
      let log = this.logs.get(sessionId);
      if (!log) {
        log = { events: [], files: new Map() };
        this.logs.set(sessionId, log);
      }
      return log;
    },
  };
}
