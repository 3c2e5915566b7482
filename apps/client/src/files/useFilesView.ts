import { useEffect, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { messageOf } from "../cloud/readers";
import { listingPath, parseFileListing, type WorkspaceFileEntry } from "./listing";
import { loadPreview } from "./preview";

export interface Media {
  url: string;
  mediaType: string;
}

export interface FilesView {
  loading: boolean;
  error: string;
  entries: WorkspaceFileEntry[];
  text: string;
  media: Media | null;
  notice: string;
}

const INITIAL: FilesView = { loading: true, error: "", entries: [], text: "", media: null, notice: "" };

/** Loads the folder listing or the selected file; a newer load cancels the older one. */
export function useFilesView(client: CloudClient, sessionId: string, folder: string, selected: string, reload: number) {
  const [view, setView] = useState<FilesView>(INITIAL);

  useEffect(() => {
    const controller = new AbortController();
    const { signal } = controller;
    setView((held) => ({ ...held, loading: true, error: "", text: "", media: null, notice: "" }));
    const load = async () => {
      try {
        if (selected !== "") {
          const preview = await loadPreview(client, sessionId, selected, signal);
          if (signal.aborted) {
            if (preview.kind === "media") URL.revokeObjectURL(preview.url);
            return;
          }
          setView((held) => ({
            ...held,
            loading: false,
            text: preview.kind === "text" ? preview.text : "",
            media: preview.kind === "media" ? { url: preview.url, mediaType: preview.mediaType } : null,
            notice: preview.kind === "notice" ? preview.notice : "",
          }));
        } else {
          const entries = parseFileListing(await client.json(listingPath(sessionId, folder), undefined, signal));
          if (!signal.aborted) setView((held) => ({ ...held, loading: false, entries }));
        }
      } catch (failure) {
        if (!signal.aborted) setView((held) => ({ ...held, loading: false, error: messageOf(failure, "Files are unavailable.") }));
      }
    };
    void load();
    return () => controller.abort();
  }, [client, sessionId, folder, selected, reload]);

  // A preview's object URL lives exactly as long as the preview is shown.
  const url = view.media?.url;
  useEffect(() => {
    if (url === undefined) return;
    return () => URL.revokeObjectURL(url);
  }, [url]);

  const setError = (error: string) => setView((held) => ({ ...held, error }));
  return { view, setError };
}
