// A fake cloud client for the files tests: each path answers from a table of replies.
import { vi } from "vitest";
import type { CloudClient } from "../cloud/CloudClient";

export type FileReply = (signal?: AbortSignal) => Response | Promise<Response>;

export function bytesReply(size: number, type: string | null, headers: Record<string, string> = {}): FileReply {
  return () => {
    const chunk = new Uint8Array(Math.min(size, 1 << 20)).fill(97);
    let left = size;
    const body = new ReadableStream<Uint8Array>({
      pull(controller) {
        if (left <= 0) return controller.close();
        const piece = chunk.subarray(0, Math.min(left, chunk.length));
        left -= piece.length;
        controller.enqueue(piece.slice());
      },
    });
    return new Response(body, { headers: type === null ? headers : { "content-type": type, ...headers } });
  };
}

export function fakeFilesClient(routes: Record<string, FileReply | unknown>) {
  const paths: string[] = [];
  const answer = async (path: string, signal?: AbortSignal) => {
    paths.push(path);
    const route = routes[path];
    if (route === undefined) throw new Error(`no route for ${path}`);
    return typeof route === "function" ? (route as FileReply)(signal) : route;
  };
  const client = {
    response: vi.fn(async (path: string, init: { signal?: AbortSignal } = {}) => (await answer(path, init.signal)) as Response),
    json: vi.fn(async (path: string, _body?: unknown, signal?: AbortSignal) => {
      const reply = await answer(path, signal);
      if (reply instanceof Error) throw reply;
      return reply;
    }),
  };
  return { client: client as unknown as CloudClient, paths, mock: client };
}
