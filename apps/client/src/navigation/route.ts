import { useMemo, useSyncExternalStore } from "react";

export type RouteKind =
  | "home"
  | "tasks"
  | "library"
  | "conversation"
  | "scheduled"
  | "customize"
  | "settings"
  | "profile"
  | "billing";

export type CustomizeTab = "skills" | "connectors" | "agents";
export type ProfileKind = "business" | "user";

export interface Route {
  kind: RouteKind;
  id?: string;
  tab?: CustomizeTab;
  profile?: ProfileKind;
}

const ID_PATTERN = /^[A-Za-z0-9_-]{1,200}$/;

const FIXED: Record<string, Route> = {
  "settings/business-profile": { kind: "profile", profile: "business" },
  "settings/about-you": { kind: "profile", profile: "user" },
  "settings/billing": { kind: "billing" },
  customize: { kind: "customize", tab: "skills" },
  "customize/skills": { kind: "customize", tab: "skills" },
  "customize/connectors": { kind: "customize", tab: "connectors" },
  "customize/agents": { kind: "customize", tab: "agents" },
  scheduled: { kind: "scheduled" },
  tasks: { kind: "tasks" },
  library: { kind: "library" },
  settings: { kind: "settings" },
};

export function parseRoute(fragment: string): Route {
  let p = fragment.startsWith("#") ? fragment.slice(1) : fragment;
  if (p.startsWith("/")) p = p.slice(1);
  p = p.split(/[?#]/, 1)[0];
  const fixed = Object.hasOwn(FIXED, p) ? FIXED[p] : undefined;
  if (fixed) return { ...fixed };
  const slash = p.indexOf("/");
  const id = p.slice(slash + 1);
  if (slash > 0 && ID_PATTERN.test(id)) {
    const head = p.slice(0, slash);
    if (head === "scheduled") return { kind: "scheduled", id };
    if (head === "tasks") return { kind: "conversation", id };
  }
  return { kind: "home" };
}

function subscribe(listener: () => void): () => void {
  window.addEventListener("hashchange", listener);
  return () => window.removeEventListener("hashchange", listener);
}

function currentFragment(): string {
  return window.location.hash;
}

export function useRoute(): Route {
  const fragment = useSyncExternalStore(subscribe, currentFragment);
  return useMemo(() => parseRoute(fragment), [fragment]);
}

/** Moves to "#/" + path; the route follows through the "hashchange" event. */
export function navigate(path = ""): void {
  window.location.hash = `/${path}`;
}
