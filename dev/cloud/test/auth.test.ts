import { createHash, randomBytes } from "node:crypto";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import type { Caller } from "./cloud";
import { startCloud } from "./cloud";

let cloud: Awaited<ReturnType<typeof startCloud>>;
let call: Caller;
let clock = 1_800_000_000_000;

beforeEach(async () => {
  clock = 1_800_000_000_000;
  cloud = await startCloud({ now: () => clock });
  call = cloud.call;
});
afterEach(() => cloud.close());

function attempt() {
  const verifier = randomBytes(32).toString("base64url");
  const state = randomBytes(32).toString("base64url");
  return { verifier, state, challenge: createHash("sha256").update(verifier).digest("base64url") };
}

/** Plays the system browser: follows the hand-off page to the callback link. */
async function browse(startUrl: string, error?: string): Promise<URL> {
  const next = new URL(startUrl).searchParams.get("next")!;
  const handoff = await fetch(`${cloud.origins.http}/auth/handoff?next=${encodeURIComponent(next)}&format=json`);
  expect(handoff.status).toBe(200);
  const followed = (await handoff.json()) as { next: string };
  const authorize = await fetch(error ? `${followed.next}&error=${error}` : followed.next, { redirect: "manual" });
  expect(authorize.status).toBe(302);
  return new URL(authorize.headers.get("location")!);
}

async function begin(pkce = attempt()) {
  const started = await call("/api/auth/native?action=start", {
    body: { challenge: pkce.challenge, state: pkce.state, callback: "corvanta://auth/callback" },
  });
  expect(started.status).toBe(200);
  return { pkce, url: ((await started.json()) as { url: string }).url };
}

describe("native sign-in", () => {
  it("runs start, hand-off, callback, exchange, the account and sign-out", async () => {
    const { pkce, url } = await begin();
    const link = await browse(url);
    expect(`${link.protocol}//${link.host}${link.pathname}`).toBe("corvanta://auth/callback");
    expect(link.searchParams.get("state")).toBe(pkce.state);
    const code = link.searchParams.get("code")!;
    expect(code).toMatch(/^[A-Za-z0-9_-]{43}$/);

    const exchanged = await call("/api/auth/native?action=exchange", {
      body: { code, state: pkce.state, verifier: pkce.verifier, preview: false },
    });
    const grant = (await exchanged.json()) as { token: string; account: { id: string }; expires: number };
    expect(exchanged.status).toBe(200);
    expect(grant.token).toMatch(/^[A-Za-z0-9_-]+$/);
    expect(grant.account.id).toBe("acct_dev");
    expect(grant.expires).toBeGreaterThan(clock);

    const me = await call("/api/me", { token: grant.token });
    expect(await me.json()).toEqual({ authenticated: true, account: grant.account });
    expect((await call("/api/auth/signout", { method: "POST", token: grant.token })).status).toBe(200);
    expect((await call("/api/me", { token: grant.token })).status).toBe(401);
  });

  it("serves a hand-off page that says at each step only what has happened", async () => {
    const { pkce, url } = await begin();
    const next = new URL(url).searchParams.get("next")!;
    const page = async () => {
      const answer = await fetch(`${cloud.origins.http}/auth/handoff?next=${encodeURIComponent(next)}`);
      expect(answer.headers.get("content-type")).toContain("text/html");
      const html = await answer.text();
      return {
        title: /<h1>(.*)<\/h1>/.exec(html)?.[1],
        link: html.includes(`href="${next.replace(/&/g, "&#38;")}"`),
        reloads: html.includes('http-equiv="refresh"'),
      };
    };
    expect(await page()).toEqual({ title: "Continue in Corvanta", link: true, reloads: true });
    const code = (await browse(url)).searchParams.get("code")!;
    expect(await page()).toEqual({ title: "Waiting for Corvanta to finish signing in…", link: true, reloads: true });
    const exchanged = await call("/api/auth/native?action=exchange", { body: { code, state: pkce.state, verifier: pkce.verifier } });
    const { token } = (await exchanged.json()) as { token: string };
    // The client may still fail to keep the session (no keyring): not signed in until it uses it.
    expect(await page()).toEqual({ title: "Corvanta is finishing signing in…", link: false, reloads: true });
    expect((await call("/api/me", { token: "someone-else" })).status).toBe(401);
    expect((await page()).title).toBe("Corvanta is finishing signing in…");
    expect((await call("/api/me", { token })).status).toBe(200);
    expect(await page()).toEqual({ title: "You’re signed in", link: false, reloads: false });
  });

  const exchangeWith = async (pkce: ReturnType<typeof attempt>, url: string, verifier: string) => {
    const code = (await browse(url)).searchParams.get("code")!;
    return call("/api/auth/native?action=exchange", { body: { code, state: pkce.state, verifier } });
  };
  it.each([
    ["failed in the browser", async (url: string) => void (await browse(url, "failed"))],
    ["older than 15 minutes", async () => void (clock += 15 * 60 * 1000 + 1)],
    [
      "had its exchange refused",
      async (url: string, pkce: ReturnType<typeof attempt>) => expect((await exchangeWith(pkce, url, "x".repeat(43))).status).toBe(400),
    ],
    [
      "was exchanged after its code's five minutes",
      async (url: string, pkce: ReturnType<typeof attempt>) => {
        const code = (await browse(url)).searchParams.get("code")!;
        clock += 5 * 60 * 1000 + 1;
        const late = await call("/api/auth/native?action=exchange", { body: { code, state: pkce.state, verifier: pkce.verifier } });
        expect(late.status).toBe(400);
      },
    ],
  ])("says a sign-in that %s has ended", async (_name, end) => {
    const { pkce, url } = await begin();
    await end(url, pkce);
    const next = new URL(url).searchParams.get("next")!;
    const answer = await fetch(`${cloud.origins.http}/auth/handoff?next=${encodeURIComponent(next)}&format=json`);
    expect(await answer.json()).toEqual({ next, step: "ended" });
  });

  it.each([
    ["a wrong verifier", (p: ReturnType<typeof attempt>, code: string) => ({ code, state: p.state, verifier: "x".repeat(43) })],
    ["a wrong state", (p: ReturnType<typeof attempt>, code: string) => ({ code, state: "y".repeat(43), verifier: p.verifier })],
    ["an unknown code", (p: ReturnType<typeof attempt>) => ({ code: "z".repeat(43), state: p.state, verifier: p.verifier })],
  ])("refuses an exchange with %s", async (_name, body) => {
    const { pkce, url } = await begin();
    const code = (await browse(url)).searchParams.get("code")!;
    const refused = await call("/api/auth/native?action=exchange", { body: body(pkce, code) });
    expect(refused.status).toBe(400);
    expect(await refused.json()).toMatchObject({ error: expect.any(String) });
  });

  it("accepts a code once and for five minutes only", async () => {
    const first = await begin();
    const code = (await browse(first.url)).searchParams.get("code")!;
    const body = { code, state: first.pkce.state, verifier: first.pkce.verifier };
    expect((await call("/api/auth/native?action=exchange", { body })).status).toBe(200);
    expect((await call("/api/auth/native?action=exchange", { body })).status).toBe(400);

    const late = await begin();
    const lateCode = (await browse(late.url)).searchParams.get("code")!;
    clock += 5 * 60 * 1000 + 1;
    const refused = await call("/api/auth/native?action=exchange", {
      body: { code: lateCode, state: late.pkce.state, verifier: late.pkce.verifier },
    });
    expect(refused.status).toBe(400);
  });

  it("ends the callback with an error when asked to, or when the request is older than 15 minutes", async () => {
    const failed = await begin();
    expect((await browse(failed.url, "failed")).searchParams.get("error")).toBe("failed");
    const old = await begin();
    clock += 15 * 60 * 1000 + 1;
    expect((await browse(old.url)).searchParams.get("error")).toBe("expired");
  });

  it.each([
    [{ challenge: "short", state: "s".repeat(43), callback: "corvanta://auth/callback" }],
    [{ challenge: "c".repeat(43), state: "s".repeat(43), callback: "https://evil.example/callback" }],
  ])("refuses a start with %j", async (body) => {
    expect((await call("/api/auth/native?action=start", { body })).status).toBe(400);
  });

  it("refuses a hand-off to anywhere but its own authorize page", async () => {
    const page = await fetch(`${cloud.origins.http}/auth/handoff?next=${encodeURIComponent("https://evil.example/")}`);
    expect(page.status).toBe(400);
  });
});

describe("requests", () => {
  it.each([
    [{}, 403],
    [{ origin: "https://evil.example" }, 403],
  ])("under /api/ need one of its origins: %j", async (headers, status) => {
    const response = await fetch(`${cloud.origins.http}/api/me`, { headers });
    expect(response.status).toBe(status);
    expect(await response.json()).toMatchObject({ code: "origin_refused" });
  });

  it("answers unknown paths and methods with JSON errors", async () => {
    expect((await call("/api/nothing")).status).toBe(404);
    expect((await call("/api/me", { method: "DELETE" })).status).toBe(405);
    const broken = await fetch(`${cloud.origins.http}/api/auth/native?action=start`, {
      method: "POST",
      headers: { origin: cloud.origins.http },
      body: "{",
    });
    expect(broken.status).toBe(400);
  });
});
