// Placeholder of the HTTP service module with its agreed signature; the service's own module
// replaces it.

export interface HttpInit {
  method?: string;
  headers?: Record<string, string> | [string, string][];
  body?: string | Uint8Array | ArrayBuffer | Blob | ReadableStream<Uint8Array> | null;
  signal?: AbortSignal;
  maxRedirections?: number;
}

export async function fetch(_url: string, _init?: HttpInit): Promise<Response> {
  throw new Error("The HTTP service is not available.");
}
