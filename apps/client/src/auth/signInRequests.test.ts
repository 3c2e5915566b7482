import { describe, expect, it } from "vitest";
import { handoffAddress, isSessionToken } from "./signInRequests";

const HANDOFF_MESSAGE =
  "The server did not provide a browser sign-in link. Check that the native authentication route is deployed and configured.";
const reply = (next: string, base = "https://app.corvanta.com/api/auth/native/continue") => ({
  url: `${base}?next=${encodeURIComponent(next)}`,
});

describe("handoffAddress", () => {
  it.each([
    [reply("https://app.corvanta.com/authorize?r=1&s=2"), "https://corvanta.com", "https://corvanta.com/auth/handoff?next=https%3A%2F%2Fapp.corvanta.com%2Fauthorize%3Fr%3D1%26s%3D2"],
    [reply("http://localhost:8787/a", "http://auth.example/start"), "http://127.0.0.1:8787/some/path?q=1", "http://127.0.0.1:8787/auth/handoff?next=http%3A%2F%2Flocalhost%3A8787%2Fa"],
  ])("builds the login site's hand-off page from %j", (value, site, address) => {
    expect(handoffAddress(value, site)).toBe(address);
  });

  it.each([
    ["no url", {}, "https://corvanta.com"],
    ["an unparsable url", { url: "::" }, "https://corvanta.com"],
    ["a url that is not web", { url: "file:///start?next=https%3A%2F%2Fa.example" }, "https://corvanta.com"],
    ["an empty next", { url: "https://a.example/start?next=" }, "https://corvanta.com"],
    ["a relative next", reply("/authorize"), "https://corvanta.com"],
    ["a plain-http next elsewhere", reply("http://a.example/authorize"), "https://corvanta.com"],
    ["a javascript next", reply("javascript:alert(1)"), "https://corvanta.com"],
    ["a plain-http login site", reply("https://a.example/authorize"), "http://corvanta.com"],
    ["a login site with a password", reply("https://a.example/authorize"), "https://u:p@corvanta.com"],
  ])("refuses %s", (_name, value, site) => {
    expect(() => handoffAddress(value, site)).toThrow(HANDOFF_MESSAGE);
  });
});

describe("isSessionToken", () => {
  it.each([
    ["tok_AZaz09-._~!#$%&'*+/=?^`|", true],
    ["", false],
    ["a;b", false],
    ["a,b", false],
    ["a b", false],
    ["a\u007f", false],
    ["é", false],
  ])("%j is %s", (token, ok) => {
    expect(isSessionToken(token)).toBe(ok);
  });
});
