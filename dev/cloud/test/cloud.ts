// Test helpers: a stand-in on free ports and a client that speaks to it like the page does.
import { serve, type Cloud, type ServeOptions } from "../src/server";

export async function startCloud(options: ServeOptions = {}): Promise<Cloud & { call: Caller }> {
  const cloud = await serve({ httpPort: 0, httpsPort: null, ...options });
  const call: Caller = (path, init = {}) => {
    const headers: Record<string, string> = { origin: cloud.origins.http, ...(init.headers ?? {}) };
    if (init.token) headers.cookie = `crvnt_session=${init.token}`;
    return fetch(`${cloud.origins.http}${path}`, {
      method: init.method ?? (init.body === undefined ? "GET" : "POST"),
      headers,
      body: init.body === undefined ? undefined : JSON.stringify(init.body),
      redirect: "manual",
    });
  };
  return { ...cloud, call };
}

export type Caller = (
  path: string,
  init?: { method?: string; body?: unknown; token?: string; headers?: Record<string, string> },
) => Promise<Response>;
