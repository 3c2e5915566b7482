import { existsSync, readFileSync } from "node:fs";
import { request } from "node:https";
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";
import { serve } from "../src/server";

const certs = fileURLToPath(new URL("../../certs/", import.meta.url));
const present = existsSync(`${certs}server.pem`) && existsSync(`${certs}test-root.pem`);

it.skipIf(!present)("serves the same API over TLS with the development certificate", async () => {
  const cloud = await serve({ httpPort: 0, httpsPort: 0, certFile: `${certs}server.pem`, keyFile: `${certs}server.key` });
  try {
    const origin = cloud.origins.https!;
    const status = await new Promise<number>((resolve, reject) => {
      const req = request(`${origin}/api/me`, { ca: readFileSync(`${certs}test-root.pem`), headers: { origin } }, (res) => {
        res.resume();
        resolve(res.statusCode ?? 0);
      });
      req.on("error", reject);
      req.end();
    });
    expect(status).toBe(401);
  } finally {
    await cloud.close();
  }
});
