import { beforeEach, expect, it } from "vitest";
import { createFakeNative, type FakeNative } from "../test/fakeNative";
import { DeepLinkRouter } from "./deepLinks";

let native: FakeNative;
beforeEach(() => {
  native = createFakeNative();
});

function router() {
  const seen: string[] = [];
  const links = new DeepLinkRouter();
  const pairing = (url: string) => url.startsWith("corvanta://computer/") && seen.push(`pair ${url}`) > 0;
  const callback = (url: string) => url.startsWith("corvanta://auth/") && seen.push(`sign-in ${url}`) > 0;
  return { links, seen, pairing, callback };
}

it("hands each arriving link to the first handler that takes it, in the order they were added", async () => {
  const { links, seen, pairing, callback } = router();
  links.add(pairing, { launch: true });
  const remove = links.add(callback);
  const stop = await links.listen();
  native.deepLink.deliver("corvanta://computer/pair?code=x", "corvanta://auth/callback?code=y", "https://elsewhere.test/");
  expect(seen).toEqual(["pair corvanta://computer/pair?code=x", "sign-in corvanta://auth/callback?code=y"]);
  remove();
  native.deepLink.deliver("corvanta://auth/callback?code=z");
  expect(seen).toHaveLength(2);
  stop();
  expect(native.deepLink.listening).toBe(false);
});

it("offers the launch links only to the handlers that take launch links, and returns them all", async () => {
  const { links, seen, pairing, callback } = router();
  links.add(pairing, { launch: true });
  links.add(callback);
  native.deepLink.launch = ["corvanta://auth/callback?code=y", "corvanta://computer/pair?code=x"];
  expect(await links.launch()).toEqual(native.deepLink.launch);
  expect(seen).toEqual(["pair corvanta://computer/pair?code=x"]);
});
