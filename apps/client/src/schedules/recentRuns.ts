import type { ApiRequest } from "../cloud/useApi";
import { scheduleErrorMessage } from "./model";
import { readOccurrences, schedulePath, type Occurrence, type Schedule } from "./records";

export interface RunPair {
  schedule: Schedule;
  occurrence: Occurrence;
}

export interface RecentRuns {
  pairs: RunPair[];
  loaded: boolean;
  error: string;
}

export const NO_RUNS: RecentRuns = { pairs: [], loaded: false, error: "" };
const BATCH = 4;

const newestFirst = (a: RunPair, b: RunPair) =>
  a.occurrence.nominalAt < b.occurrence.nominalAt ? 1 : a.occurrence.nominalAt > b.occurrence.nominalAt ? -1 : 0;

/** The latest five runs of every schedule, asked for four schedules at a time. */
export async function loadRecentRuns(api: ApiRequest, schedules: Schedule[], signal: AbortSignal): Promise<RecentRuns> {
  const pairs: RunPair[] = [];
  try {
    for (let start = 0; start < schedules.length; start += BATCH) {
      const batch = schedules.slice(start, start + BATCH);
      const replies = await Promise.all(
        batch.map((schedule) => api(`${schedulePath(schedule.id)}/occurrences?limit=5`, undefined, { signal })),
      );
      replies.forEach((reply, i) => {
        for (const occurrence of readOccurrences(reply)) pairs.push({ schedule: batch[i], occurrence });
      });
    }
    return { pairs: pairs.sort(newestFirst), loaded: true, error: "" };
  } catch (failure) {
    if (signal.aborted) throw failure;
    return { pairs: pairs.sort(newestFirst), loaded: true, error: scheduleErrorMessage(failure) };
  }
}
