// The files tests' cloud: a real client over the fake native side, each path answered from a table.
import { CloudClient } from "../cloud/CloudClient";
import { createFakeNative, jsonReply } from "../test/fakeNative";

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

/** Routes by the page's own paths ("/api/…"); an Error answers as a failed reply with its message. */
export function fakeFilesClient(routes: Record<string, FileReply | unknown>) {
  const native = createFakeNative();
  const paths: string[] = [];
  native.http.otherwise(async (call) => {
    const path = call.path.replace(/^\/api\/coordinator\//, "/api/");
    paths.push(path);
    const route = routes[path];
    if (route === undefined) throw `no route for ${path}`;
    if (route instanceof Error) return jsonReply(503, { error: route.message });
    return typeof route === "function" ? (route as FileReply)(call.signal) : jsonReply(200, route);
  });
  const client = new CloudClient("http://127.0.0.1:8787", "tok", () => undefined);
  return { client, paths, native };
}
