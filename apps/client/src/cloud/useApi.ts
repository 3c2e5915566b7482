import { useCallback } from "react";
import { readJson, type CloudClient } from "./CloudClient";

export interface ApiOptions {
  signal?: AbortSignal;
  method?: string;
  /** Sends a fresh idempotency key with this call; a retry is a new call with a new key. */
  idempotent?: boolean;
}

export type ApiRequest = (path: string, body?: unknown, options?: ApiOptions) => Promise<unknown>;

/** The screens' request function, bound to the session's client (none while signed out). */
export function useApi(client: CloudClient | null): ApiRequest {
  return useCallback<ApiRequest>(
    async (path, body, options = {}) => {
      if (!client) throw new Error("Sign in to manage your workspace.");
      const headers: Record<string, string> = {};
      if (options.idempotent) headers["x-corvanta-idempotency-key"] = crypto.randomUUID();
      const method = options.method ?? (body === undefined ? "GET" : "POST");
      const init = { method, headers, signal: options.signal, ...(body === undefined ? {} : { body: JSON.stringify(body) }) };
      const { response, release } = await client.send(`/api${path}`, init, 30_000);
      try {
        return await readJson(response);
      } finally {
        release();
      }
    },
    [client],
  );
}
