// The Customize tabs' lists of cloud records: what this tab made goes first.
import type { JsonRecord } from "../cloud/readers";

/** The list with the record first and any older entry of its id gone. */
export function withFirst(list: readonly JsonRecord[], record: JsonRecord): JsonRecord[] {
  return [record, ...list.filter((entry) => entry.id !== record.id)];
}

/** A loaded list after the records made here before it came; the list may predate them. */
export function withLoaded(made: readonly JsonRecord[], loaded: readonly JsonRecord[]): JsonRecord[] {
  return [...made, ...loaded.filter((entry) => !made.some((mine) => mine.id === entry.id))];
}
