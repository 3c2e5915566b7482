import { asRecord, asText } from "../cloud/readers";

export interface ModelEntry {
  id: string;
  label: string;
  thinkingLevels: string[];
  isDefault: boolean;
  defaultThinkingLevel?: string;
}

export interface AgentOption {
  id: string;
  harnessId: string;
  authConnectionId?: string;
  label: string;
  models?: ModelEntry[];
}

export const MANAGED_OPTION: AgentOption = { id: "ternix", harnessId: "ternix", label: "Ternix" };

const LEVEL = /^[a-z][a-z0-9_-]{0,31}$/;

/** The usable model entries of a cloud reply's `models` value, one per id. */
export function normalizeModels(value: unknown): ModelEntry[] {
  if (!Array.isArray(value)) return [];
  const entries: ModelEntry[] = [];
  const index = new Map<string, number>();
  for (const item of value) {
    const record = asRecord(item);
    const id = asText(record.id);
    const label = asText(record.label);
    if (id === "" || label === "") continue;
    const levels = Array.isArray(record.thinkingLevels) ? record.thinkingLevels : [];
    const thinkingLevels = levels.filter((level): level is string => typeof level === "string" && LEVEL.test(level));
    const entry: ModelEntry = { id, label, thinkingLevels, isDefault: record.isDefault === true };
    const fallback = asText(record.defaultThinkingLevel);
    if (thinkingLevels.includes(fallback)) entry.defaultThinkingLevel = fallback;
    const at = index.get(id);
    if (at === undefined) {
      index.set(id, entries.length);
      entries.push(entry);
    } else {
      entries[at] = entry;
    }
  }
  return entries;
}
