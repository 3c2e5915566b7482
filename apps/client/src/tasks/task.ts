import { asRecord, asText } from "../cloud/readers";

/** A task of the history; keys beyond these are kept for the screens that read them. */
export interface Task {
  id: string;
  sessionId: string;
  prompt: string;
  status: string;
  createdAt: string;
  updatedAt: string;
  [key: string]: unknown;
}

export function readTask(value: unknown): Task {
  const record = asRecord(value);
  return {
    ...record,
    id: asText(record.id),
    sessionId: asText(record.sessionId),
    prompt: asText(record.prompt),
    status: asText(record.status),
    createdAt: asText(record.createdAt),
    updatedAt: asText(record.updatedAt),
  };
}
