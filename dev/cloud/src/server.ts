// Builds the stand-in: one router over a shared state, served on plain http and, with a
// certificate, on https.
import { readFileSync } from "node:fs";
import { createServer as createHttpServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import { createServer as createHttpsServer } from "node:https";
import type { AddressInfo } from "node:net";
import { advanceAgents } from "./agent";
import { registerAgentOptions } from "./areas/agentOptions";
import { registerAuth } from "./areas/auth";
import { registerConversation } from "./areas/conversation";
import { registerBilling } from "./areas/billing";
import { registerContext } from "./areas/context";
import { registerConnectors } from "./areas/connectors";
import { registerCoordinator } from "./areas/coordinator";
import { registerDevices } from "./areas/devices";
import { addJob, registerJobs } from "./areas/jobs";
import { registerMessages } from "./areas/messages";
import { registerSchedules } from "./areas/schedules";
import { registerSkills } from "./areas/skills";
import { registerSubscriptions } from "./areas/subscriptions";
import { registerRelayControl } from "./areas/relayControl";
import { registerUploads } from "./areas/uploads";
import { HttpError, parseJson, readBody, sendJson, type Request } from "./http";
import { attachRelay } from "./relay";
import { Router } from "./router";
import { CloudState, type CloudOptions } from "./state";
import { startUploadHost } from "./uploadHost";

export interface ServeOptions extends CloudOptions {
  host?: string;
  httpPort?: number;
  /** null serves no https side. */
  httpsPort?: number | null;
  certFile?: string;
  keyFile?: string;
  /** The upload host's https port; null (or no certificate) serves none. */
  uploadsPort?: number | null;
  /** Jobs to create for the default account at start. */
  seedJobs?: number;
}

export interface Cloud {
  state: CloudState;
  router: Router;
  origins: { http: string; https: string | null };
  close(): Promise<void>;
}

export function buildRouter(state: CloudState): Router {
  const router = new Router();
  registerAuth(router, state);
  registerJobs(router, state);
  registerMessages(router, state);
  registerAgentOptions(router, state);
  registerUploads(router, state);
  registerConversation(router, state);
  registerContext(router, state);
  registerBilling(router, state);
  registerSkills(router, state);
  registerSchedules(router, state);
  registerConnectors(router, state);
  registerSubscriptions(router, state);
  registerDevices(router, state);
  registerCoordinator(router, state);
  registerRelayControl(router, state);
  return router;
}

/** Answers one request; workspace paths under "/api/" must name one of the stand-in's origins. */
export async function handle(state: CloudState, router: Router, raw: IncomingMessage, res: ServerResponse): Promise<void> {
  try {
    const url = new URL(raw.url ?? "/", state.origins.http || "http://127.0.0.1");
    if (url.pathname.startsWith("/api/")) {
      const origin = raw.headers.origin;
      if (!origin || ![state.origins.http, state.origins.https].includes(origin)) {
        throw new HttpError(403, "This origin is not allowed.", "origin_refused");
      }
    }
    advanceAgents(state);
    const found = router.match(raw.method ?? "GET", url.pathname);
    if (found === null) throw new HttpError(404, "Not found.", "not_found");
    if (found === "method") throw new HttpError(405, "Method not allowed.", "method_not_allowed");
    const req: Request = {
      method: raw.method ?? "GET",
      url,
      headers: raw.headers,
      params: found.params,
      raw,
      json: async () => parseJson(await readBody(raw)),
    };
    await found.handler(req, res);
  } catch (error) {
    if (res.headersSent) {
      res.destroy();
      return;
    }
    if (error instanceof HttpError) {
      sendJson(res, error.status, error.code ? { error: error.message, code: error.code } : { error: error.message });
    } else {
      sendJson(res, 500, { error: "The cloud stand-in failed.", code: "internal" });
    }
  }
}

function listen(server: Server, port: number, host: string): Promise<number> {
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, host, () => {
      server.off("error", reject);
      resolve((server.address() as AddressInfo).port);
    });
  });
}

function closeServer(server: Server): Promise<void> {
  return new Promise((resolve) => {
    server.close(() => resolve());
    server.closeAllConnections();
  });
}

export async function serve(options: ServeOptions = {}): Promise<Cloud> {
  const host = options.host ?? "127.0.0.1";
  const state = new CloudState(options);
  const router = buildRouter(state);
  const onRequest = (req: IncomingMessage, res: ServerResponse) => void handle(state, router, req, res);
  const servers: Server[] = [];

  const plain = createHttpServer(onRequest);
  const httpPort = await listen(plain, options.httpPort ?? 8787, host);
  servers.push(plain);
  state.origins.http = `http://${host}:${httpPort}`;

  if (options.httpsPort !== null && options.certFile && options.keyFile) {
    const secure = createHttpsServer({ cert: readFileSync(options.certFile), key: readFileSync(options.keyFile) }, onRequest);
    const httpsPort = await listen(secure, options.httpsPort ?? 8788, host);
    servers.push(secure);
    state.origins.https = `https://${host}:${httpsPort}`;
  }

  // The relay on the workspace servers only, not on the upload host.
  const detachRelay = attachRelay(state, [...servers]);

  if (options.uploadsPort !== null && options.uploadsPort !== undefined && options.certFile && options.keyFile) {
    const tls = { cert: readFileSync(options.certFile), key: readFileSync(options.keyFile) };
    servers.push(await startUploadHost(state, { host, port: options.uploadsPort, ...tls }));
  }

  for (let i = 0; i < (options.seedJobs ?? 0); i++) {
    addJob(state, state.defaultAccount.id, { prompt: `Sample task ${i + 1}: research three growth ideas`, status: "completed" });
  }

  return {
    state,
    router,
    origins: state.origins,
    close: async () => {
      detachRelay();
      await Promise.all(servers.map(closeServer));
    },
  };
}
