// The two context profiles (business, about you): Markdown documents saved as revisions, each save
// checked against the revision it was based on.
import { HttpError, asRecord, sendJson } from "../http";
import type { Router } from "../router";
import type { CloudState } from "../state";
import { requireSession } from "./auth";

export type ContextKind = "business" | "user";

export interface ContextRevision {
  id: string;
  contentMd: string;
  createdAt: string;
}

const KINDS: Array<[ContextKind, string]> = [
  ["business", "businessContext"],
  ["user", "userContext"],
];

/** The revisions of one account's profile, oldest first. */
function revisionsOf(state: CloudState, accountId: string, kind: ContextKind): ContextRevision[] {
  const key = `${accountId}:${kind}`;
  let list = state.contexts.get(key);
  if (!list) {
    list = [];
    state.contexts.set(key, list);
  }
  return list;
}

function reply(list: ContextRevision[]) {
  const latest = list.at(-1);
  return latest
    ? { contentMd: latest.contentMd, revision: { id: latest.id, createdAt: latest.createdAt } }
    : { contentMd: "" };
}

/** Saves a revision as if from another device; tests use it to make a draft stale. */
export function saveContext(state: CloudState, accountId: string, kind: ContextKind, contentMd: string): ContextRevision {
  const revision = { id: state.nextId("rev"), contentMd, createdAt: new Date(state.now()).toISOString() };
  revisionsOf(state, accountId, kind).push(revision);
  return revision;
}

export function registerContext(router: Router, state: CloudState): void {
  for (const [kind, key] of KINDS) {
    router.get(`/api/coordinator/${kind}-context`, (req, res) => {
      const session = requireSession(state, req);
      sendJson(res, 200, { [key]: reply(revisionsOf(state, session.accountId, kind)) });
    });

    router.post(`/api/coordinator/${kind}-context/revisions`, async (req, res) => {
      const session = requireSession(state, req);
      const body = asRecord(await req.json());
      if (typeof body.contentMd !== "string" || body.contentMd.trim() === "") {
        throw new HttpError(400, "Write the profile before saving it.", "invalid_content");
      }
      if (body.contentMd.length > 100_000) throw new HttpError(413, "This profile is too long.", "content_too_long");
      const expected = body.expectedRevisionId;
      if (expected !== null && typeof expected !== "string") {
        throw new HttpError(400, "The expected revision is not valid.", "invalid_revision");
      }
      const list = revisionsOf(state, session.accountId, kind);
      if ((list.at(-1)?.id ?? null) !== expected) {
        throw new HttpError(409, "This profile changed since you opened it.", "revision_conflict");
      }
      saveContext(state, session.accountId, kind, body.contentMd);
      sendJson(res, 200, { [key]: reply(list) });
    });
  }
}
