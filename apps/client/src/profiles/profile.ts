import { asRecord, asText } from "../cloud/readers";
import type { ProfileKind } from "../navigation/route";

export interface Profile {
  contentMd: string;
  /** The revision a save must be based on; null for a profile never saved. */
  revisionId: string | null;
}

export const PROFILES: Record<ProfileKind, { title: string; subtitle: string; path: string; key: string }> = {
  business: {
    title: "Business Profile",
    subtitle: "Your offering, audience, goals, and brand voice.",
    path: "/business-context",
    key: "businessContext",
  },
  user: {
    title: "About You",
    subtitle: "How you like to work and communicate.",
    path: "/user-context",
    key: "userContext",
  },
};

export function readProfile(reply: unknown, kind: ProfileKind): Profile {
  const context = asRecord(asRecord(reply)[PROFILES[kind].key]);
  const revisionId = asText(asRecord(context.revision).id);
  return { contentMd: asText(context.contentMd), revisionId: revisionId === "" ? null : revisionId };
}
