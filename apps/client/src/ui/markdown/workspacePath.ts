// Workspace file references in assistant text: the forms agents write them in, reduced to a
// workspace-relative path that can never climb out of the workspace.

const MAX_PATH_LENGTH = 4096;

/** The reference forms that mark a workspace file; anchored variants test a whole value. */
export const WORKSPACE_PREFIX = String.raw`(?:(?:sandbox|computer):\/+|file:\/\/\/workspace\/|\/workspace\/|\/mnt\/data\/|\/mnt\/user-data\/outputs\/)`;
const ANCHORED_PREFIX = new RegExp(`^${WORKSPACE_PREFIX}`, "i");

export function hasWorkspacePrefix(value: string): boolean {
  return ANCHORED_PREFIX.test(value);
}

function stripForm(reference: string): string | null {
  const scheme = /^(?:sandbox|computer):/i.exec(reference);
  if (scheme) {
    const rest = reference.slice(scheme[0].length);
    // Without a slash the scheme stays, and its colon refuses the path below.
    if (!rest.startsWith("/")) return reference;
    return rest.replace(/^\/+/, "").replace(/^(?:workspace\/|mnt\/[^/]+\/(?:outputs\/)?)/, "");
  }
  if (reference.startsWith("/workspace/")) return reference.slice("/workspace/".length);
  for (const prefix of ["/mnt/data/", "/mnt/user-data/outputs/"]) {
    if (reference.startsWith(prefix)) return reference.slice(prefix.length);
  }
  if (/^file:\/\/\/workspace\//i.test(reference)) return reference.slice("file:///workspace/".length);
  if (/^[a-z][a-z0-9+.-]*:/i.test(reference) || /^[/#?]/.test(reference)) return null;
  return reference.replace(/^\.\//, "");
}

/** The workspace-relative path a reference names, or null when it names none. */
export function parseWorkspacePath(reference: string): string | null {
  let decoded: string;
  try {
    decoded = decodeURIComponent(reference);
  } catch {
    return null;
  }
  const path = stripForm(decoded);
  if (path === null || path === "" || path.length > MAX_PATH_LENGTH) return null;
  if (/[\u0000-\u001f\u007f\\?#:]/.test(path) || /%[0-9a-f]{2}/i.test(path)) return null;
  const segments = path.split("/");
  if (segments.some((segment) => segment === "" || segment === "." || segment === "..")) return null;
  if (!/\.[^./]+$/.test(segments[segments.length - 1])) return null;
  return path;
}
