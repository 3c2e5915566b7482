import { describe, expect, it } from "vitest";
import { signInTarget, type Provider } from "./providers";

const CODEX = ["openai.com", "chatgpt.com"];
const CLAUDE = ["anthropic.com", "claude.ai", "claude.com"];

describe("signInTarget", () => {
  it.each([
    ["codex", CODEX, { verificationUrl: "https://auth.openai.com/device", userCode: "AB12-CD34" }, { url: "https://auth.openai.com/device", code: "AB12-CD34" }],
    ["codex", CODEX, { verificationUrl: "https://chatgpt.com/x" }, { url: "https://chatgpt.com/x", code: "" }],
    ["claude", CLAUDE, { authUrl: "https://claude.ai/oauth/authorize?x=1", userCode: "ignored" }, { url: "https://claude.ai/oauth/authorize?x=1" }],
    ["claude", CLAUDE, { authUrl: "https://console.anthropic.com/a" }, { url: "https://console.anthropic.com/a" }],
    ["claude", CLAUDE, { authUrl: "HTTPS://CLAUDE.COM/a" }, { url: "https://claude.com/a" }],
  ] as const)("accepts %s %j", (provider, domains, login, expected) => {
    expect(signInTarget(provider as Provider, login, domains)).toEqual(expected);
  });

  it.each([
    ["http", "codex", { verificationUrl: "http://auth.openai.com/device", userCode: "C" }],
    ["a user name", "codex", { verificationUrl: "https://me@auth.openai.com/device", userCode: "C" }],
    ["a password", "codex", { verificationUrl: "https://me:pw@auth.openai.com/device" }],
    ["a foreign domain", "codex", { verificationUrl: "https://openai.com.evil.test/device" }],
    ["a domain that only ends alike", "codex", { verificationUrl: "https://notopenai.com/device" }],
    ["the other provider's domain", "codex", { verificationUrl: "https://claude.ai/device" }],
    ["the other provider's key", "codex", { authUrl: "https://auth.openai.com/device" }],
    ["no address", "claude", {}],
    ["a non-text address", "claude", { authUrl: 5 }],
    ["an unparsable address", "claude", { authUrl: "claude.ai/a" }],
    ["a file address", "claude", { authUrl: "file:///claude.ai" }],
  ] as const)("refuses %s", (_, provider, login) => {
    const domains = provider === "codex" ? CODEX : CLAUDE;
    expect(signInTarget(provider as Provider, login, domains)).toBeUndefined();
  });

  it("reads the provider's domains from the build settings", () => {
    expect(signInTarget("codex", { verificationUrl: "https://localhost:8788/subscriptions/codex/device", userCode: "X" })).toEqual({
      url: "https://localhost:8788/subscriptions/codex/device",
      code: "X",
    });
  });
});
