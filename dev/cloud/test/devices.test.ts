import { existsSync, readFileSync } from "node:fs";
import { request } from "node:https";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { WebSocket } from "ws";
import { decodeCode } from "../src/areas/devices";
import { PAIRING_LIFETIME_MS } from "../src/devicesState";
import { startCloud } from "./cloud";

const certs = fileURLToPath(new URL("../../certs/", import.meta.url));
const present = existsSync(`${certs}server.pem`) && existsSync(`${certs}test-root.pem`);
const ca = present ? readFileSync(`${certs}test-root.pem`) : undefined;

let clock = 1_800_000_000_000;
let cloud: Awaited<ReturnType<typeof startCloud>>;
let token: string;

beforeEach(async () => {
  clock = 1_800_000_000_000;
  cloud = await startCloud(
    present
      ? { now: () => clock, httpsPort: 0, certFile: `${certs}server.pem`, keyFile: `${certs}server.key` }
      : { now: () => clock },
  );
  token = cloud.state.openSession(cloud.state.defaultAccount.id).token;
});
afterEach(() => cloud.close());

async function api(path: string, body?: unknown) {
  const response = await cloud.call(path, { token, body });
  return { status: response.status, body: (await response.json()) as Record<string, any> };
}

/** A POST to the https coordinator, as the companion makes it. */
function coordinator(path: string, body: unknown): Promise<{ status: number; body: Record<string, any> }> {
  return new Promise((resolve, reject) => {
    const req = request(
      `${cloud.origins.https}${path}`,
      { method: "POST", ca, headers: { "content-type": "application/json" } },
      (res) => {
        let text = "";
        res.on("data", (chunk) => (text += chunk));
        res.on("end", () => resolve({ status: res.statusCode ?? 0, body: JSON.parse(text) }));
      },
    );
    req.on("error", reject);
    req.end(JSON.stringify(body));
  });
}

async function computerCode() {
  const grant = await api("/api/coordinator/computer/profile/pairings", {});
  expect(grant.status).toBe(200);
  const decoded = decodeCode("crvntc1.", grant.body.pairingCode)!;
  return { grant: grant.body, decoded };
}

function exchangeBody(decoded: Record<string, unknown>, overrides: Record<string, unknown> = {}) {
  return {
    executorVersion: "0.5.1",
    installId: "install-1",
    pairingId: decoded.pairingId,
    protocolVersion: 2,
    secret: decoded.secret,
    ...overrides,
  };
}

async function pairComputer() {
  const { decoded } = await computerCode();
  const exchange = await coordinator(`/sessions/${decoded.profileId}/computer/pairings/exchange`, exchangeBody(decoded));
  expect(exchange.status).toBe(200);
  return { decoded, reply: exchange.body };
}

interface Companion {
  ws: WebSocket;
  messages: Record<string, any>[];
  closed: Promise<number>;
}

function openRelay(url: string, hello: Record<string, unknown>): Promise<Companion> {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url, { ca });
    const messages: Record<string, any>[] = [];
    const closed = new Promise<number>((done) => ws.on("close", (code) => done(code)));
    ws.on("message", (data) => messages.push(JSON.parse(data.toString())));
    ws.on("open", () => {
      ws.send(JSON.stringify({ type: "hello", executorVersion: "0.5.1", protocolVersion: 2, installId: "install-1", ...hello }));
      resolve({ ws, messages, closed });
    });
    ws.on("error", reject);
  });
}

async function until(probe: () => boolean): Promise<void> {
  for (let i = 0; i < 200 && !probe(); i++) await new Promise((r) => setTimeout(r, 10));
  expect(probe()).toBe(true);
}

describe.skipIf(!present)("My Computer", () => {
  it("pairs through the exchange, connects to the relay, runs a command and is revoked", async () => {
    expect((await api("/api/coordinator/computer/profile")).body).toMatchObject({ state: "disconnected", available: true, connection: null });
    const { grant, decoded } = await computerCode();
    expect(decoded).toMatchObject({ version: 1, coordinatorOrigin: cloud.origins.https, executorVersion: "0.5.1", protocolVersion: 2 });
    expect(grant.expiresAt).toBe(new Date(clock + PAIRING_LIFETIME_MS).toISOString());
    expect((await api("/api/coordinator/computer/profile")).body).toMatchObject({ state: "connecting", pairingExpiresAt: grant.expiresAt });

    const path = `/sessions/${decoded.profileId}/computer/pairings/exchange`;
    const exchange = await coordinator(path, exchangeBody(decoded));
    expect(exchange.status).toBe(200);
    const authority = cloud.origins.https!.slice("https://".length);
    expect(exchange.body.websocketUrl).toBe(`wss://${authority}/sessions/${decoded.profileId}/computer/companion`);
    expect(exchange.body).toMatchObject({ executorVersion: "0.5.1", protocolVersion: 2 });
    expect((await coordinator(path, exchangeBody(decoded))).status).toBe(409);
    expect((await api("/api/coordinator/computer/profile")).body).toMatchObject({ state: "connecting", connection: { id: exchange.body.connectionId } });

    const companion = await openRelay(exchange.body.websocketUrl, {
      connectionId: exchange.body.connectionId,
      credential: exchange.body.credential,
    });
    await until(() => companion.messages.length > 0);
    expect(companion.messages[0]).toEqual({ type: "ready" });
    const profile = (await api("/api/coordinator/computer/profile")).body;
    expect(profile).toMatchObject({ state: "connected", connection: { id: exchange.body.connectionId, revokedAt: null } });
    expect(profile.pairingExpiresAt).toBeUndefined();

    companion.ws.on("message", (data) => {
      const message = JSON.parse(data.toString());
      if (message.type !== "command") return;
      companion.ws.send(JSON.stringify({ type: "result", id: message.command.id, ok: true, result: { echo: message.command } }));
    });
    const sent = await fetch(`${cloud.origins.http}/relay/commands`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ action: "computer.info", params: { a: 1 } }),
    });
    const command = (await sent.json()) as Record<string, any>;
    expect(sent.status).toBe(200);
    expect(command.result).toEqual({
      type: "result",
      id: command.id,
      ok: true,
      result: { echo: { id: command.id, action: "computer.info", params: { a: 1 } } },
    });
    const read = await fetch(`${cloud.origins.http}/relay/commands/${command.id}`);
    expect(((await read.json()) as Record<string, any>).result.ok).toBe(true);

    expect((await api("/api/coordinator/computer/revoke-all", {})).body.revoked).toBe(true);
    expect(await companion.closed).toBe(4003);
    expect((await api("/api/coordinator/computer/profile")).body).toMatchObject({ state: "disconnected", connection: null });
  });

  it.each([
    ["a wrong credential", { credential: "wrong" }, ""],
    ["another profile's path", {}, "/sessions/cprof_other/computer/companion"],
    ["another protocol", { protocolVersion: 3 }, ""],
    ["another executor", { executorVersion: "0.5.0" }, ""],
  ])("closes the relay session as rejected for %s", async (_name, hello, path) => {
    const { reply } = await pairComputer();
    const url = path === "" ? reply.websocketUrl : `wss://${cloud.origins.https!.slice(8)}${path}`;
    const companion = await openRelay(url, { connectionId: reply.connectionId, credential: reply.credential, ...hello });
    expect(await companion.closed).toBe(4003);
    expect(companion.messages).toEqual([]);
  });

  it("rejects the relay session of a connection the companion revoked", async () => {
    const { decoded, reply } = await pairComputer();
    const revokePath = `/sessions/${decoded.profileId}/computer/revoke`;
    expect((await coordinator(revokePath, { connectionId: reply.connectionId, credential: "wrong" })).status).toBe(404);
    const revoked = await coordinator(revokePath, { connectionId: reply.connectionId, credential: reply.credential });
    expect(revoked.status).toBe(200);
    const companion = await openRelay(reply.websocketUrl, { connectionId: reply.connectionId, credential: reply.credential });
    expect(await companion.closed).toBe(4003);
  });

  it.each([
    ["a wrong secret", { secret: "nope" }, null, 404],
    ["another version", { protocolVersion: 1 }, null, 400],
    ["another profile in the path", {}, "cprof_someone", 404],
    ["an expired code", {}, "expire", 410],
  ])("refuses an exchange with %s", async (_name, overrides, twist, status) => {
    const { decoded } = await computerCode();
    if (twist === "expire") clock += PAIRING_LIFETIME_MS;
    const profile = twist !== null && twist !== "expire" ? twist : decoded.profileId;
    const reply = await coordinator(`/sessions/${profile}/computer/pairings/exchange`, exchangeBody(decoded, overrides));
    expect(reply.status).toBe(status);
    expect(typeof reply.body.error).toBe("string");
  });

  it("serves the coordinator on https only and the relay control on the plain origin only", async () => {
    const { decoded } = await computerCode();
    const plain = await fetch(`${cloud.origins.http}/sessions/${decoded.profileId}/computer/pairings/exchange`, {
      method: "POST",
      body: JSON.stringify(exchangeBody(decoded)),
    });
    expect(plain.status).toBe(404);
    const control = await new Promise<number>((resolve, reject) => {
      const req = request(`${cloud.origins.https}/relay/computers`, { ca }, (res) => {
        res.resume();
        resolve(res.statusCode ?? 0);
      });
      req.on("error", reject);
      req.end();
    });
    expect(control).toBe(404);
  });
});

describe("the relay control", () => {
  it.each([
    ["without a JSON content type", {}, { action: "computer.info" }, 415],
    ["without an action", { "content-type": "application/json" }, {}, 400],
    ["while no computer is online", { "content-type": "application/json" }, { action: "computer.info" }, 409],
  ])("refuses a command %s", async (_name, headers, body, status) => {
    const response = await fetch(`${cloud.origins.http}/relay/commands`, { method: "POST", headers, body: JSON.stringify(body) });
    expect(response.status).toBe(status);
  });
});

describe("My Browser", () => {
  it("hands out a browser code that the extension claims, then revokes it", async () => {
    const grant = await api("/api/coordinator/browser/profile/pairings", {});
    expect(grant.body.pairingCode.startsWith("crvnt1.")).toBe(true);
    expect((await api("/api/coordinator/browser/profile")).body).toMatchObject({ state: "connecting", pairingExpiresAt: grant.body.expiresAt });

    const claim = (body: unknown) =>
      fetch(`${cloud.origins.http}/extension/browser/pairings/claim`, { method: "POST", body: JSON.stringify(body) });
    expect((await claim({ pairingCode: grant.body.pairingCode })).status).toBe(400);
    expect((await claim({ pairingCode: grant.body.pairingCode, profileId: "profile-a" })).status).toBe(200);
    expect((await claim({ pairingCode: grant.body.pairingCode, profileId: "profile-a" })).status).toBe(409);
    const connected = (await api("/api/coordinator/browser/profile")).body;
    expect(connected).toMatchObject({ state: "connected", available: true, connection: { revokedAt: null } });
    expect(connected.pairingExpiresAt).toBeUndefined();

    expect((await api("/api/coordinator/browser/revoke-all", {})).body.revoked).toBe(true);
    expect((await api("/api/coordinator/browser/profile")).body).toMatchObject({ state: "disconnected", connection: null });
  });

  it("is not offered when the workspace turns it off", async () => {
    cloud.state.devices.available.browser = false;
    expect((await api("/api/coordinator/browser/profile")).body.available).toBe(false);
    expect((await api("/api/coordinator/browser/profile/pairings", {})).status).toBe(403);
  });

  it("drops a pairing that expired from the profile", async () => {
    await api("/api/coordinator/browser/profile/pairings", {});
    clock += PAIRING_LIFETIME_MS;
    const profile = (await api("/api/coordinator/browser/profile")).body;
    expect(profile.state).toBe("disconnected");
    expect(profile.pairingExpiresAt).toBeUndefined();
  });
});
