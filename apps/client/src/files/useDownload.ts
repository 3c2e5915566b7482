import { useCallback, useEffect, useRef, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { failureText } from "../cloud/readers";
import { abortError } from "../cloud/signals";
import { downloadWorkspaceFile } from "./download";

const MEBIBYTE = 1_048_576;

/** One download at a time, independent of what the panel shows meanwhile. */
export function useDownload(client: CloudClient, sessionId: string) {
  const [status, setStatus] = useState("");
  const [downloading, setDownloading] = useState(false);
  const handle = useRef<AbortController | null>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      handle.current?.abort(abortError("The download was cancelled."));
    };
  }, []);

  const start = useCallback(
    async (path: string) => {
      if (handle.current) return;
      const controller = new AbortController();
      handle.current = controller;
      setDownloading(true);
      setStatus("Choose where to save…");
      const show = (text: string) => {
        if (mounted.current) setStatus(text);
      };
      try {
        const saved = await downloadWorkspaceFile(client, sessionId, path, controller.signal, (bytes) =>
          show(`Downloaded ${(bytes / MEBIBYTE).toFixed(1)} MB…`),
        );
        show(saved ? "File saved." : "");
      } catch (failure) {
        show(failureText(failure, "Download failed."));
      } finally {
        handle.current = null;
        if (mounted.current) setDownloading(false);
      }
    },
    [client, sessionId],
  );

  const cancel = useCallback(() => handle.current?.abort(abortError("The download was cancelled.")), []);
  return { status, downloading, start, cancel };
}
