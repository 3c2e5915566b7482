/** The first record of each session, in list order. */
export function latestPerSession<T extends { sessionId: string }>(jobs: readonly T[]): T[] {
  const seen = new Set<string>();
  const result: T[] = [];
  for (const job of jobs) {
    if (seen.has(job.sessionId)) continue;
    seen.add(job.sessionId);
    result.push(job);
  }
  return result;
}
