// Rows of a workspace folder listing, cleaned so that no row can name a path outside the workspace.
import { asRecord, asText } from "../cloud/readers";

export interface WorkspaceFileEntry {
  id: string;
  path: string;
  name: string;
  kind: "file" | "directory";
  mediaType?: string;
  sizeBytes?: number;
}

function cleanPath(raw: string): string | null {
  let path = raw.startsWith("/workspace/") ? raw.slice("/workspace/".length) : raw;
  if (path.startsWith("./")) path = path.slice(2);
  if (path === "" || path.startsWith("/") || /[\\\u0000-\u001f]/.test(path)) return null;
  if (path.split("/").some((segment) => segment === "" || segment === "." || segment === "..")) return null;
  return path;
}

export function parseFileListing(reply: unknown): WorkspaceFileEntry[] {
  const entries = asRecord(reply).entries;
  if (!Array.isArray(entries)) throw new Error("The workspace returned an invalid file listing.");
  const rows: WorkspaceFileEntry[] = [];
  for (const value of entries) {
    const element = asRecord(value);
    const path = cleanPath(asText(element.path));
    if (path === null) continue;
    const entry: WorkspaceFileEntry = {
      id: path,
      path,
      name: asText(element.name) || lastSegment(path),
      kind: element.kind === "directory" ? "directory" : "file",
    };
    const mediaType = asText(element.mediaType);
    if (mediaType !== "") entry.mediaType = mediaType;
    if (typeof element.sizeBytes === "number") entry.sizeBytes = element.sizeBytes;
    rows.push(entry);
  }
  return rows;
}

export function lastSegment(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

export function parentFolder(folder: string): string {
  const at = folder.lastIndexOf("/");
  return at < 0 ? "." : folder.slice(0, at);
}

export function listingPath(sessionId: string, folder: string): string {
  return `/api/sessions/${encodeURIComponent(sessionId)}/files?path=${encodeURIComponent(folder)}`;
}

export function contentPath(sessionId: string, path: string, download = false): string {
  const address = `/api/sessions/${encodeURIComponent(sessionId)}/files/content?path=${encodeURIComponent(path)}`;
  return download ? `${address}&download=1` : address;
}

export function sizeLabel(entry: WorkspaceFileEntry): string {
  if (entry.kind === "directory") return "Folder";
  return entry.sizeBytes === undefined ? "File" : `${Math.ceil(entry.sizeBytes / 1024)} KB`;
}
