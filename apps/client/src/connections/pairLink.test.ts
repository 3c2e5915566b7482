import { expect, it } from "vitest";
import { parseComputerPairLink } from "./pairLink";

const body16 = "Ab0_-".repeat(3) + "Z";

it.each([
  [`corvanta://computer/pair?code=crvntc1.${body16}`, `crvntc1.${body16}`],
  [`corvanta://computer/pair/?code=crvntc1.${body16}`, `crvntc1.${body16}`],
  [`corvanta://computer/pair?code=%20crvntc1.${body16}%20`, `crvntc1.${body16}`],
  [`corvanta://computer/pair?code=crvntc1.${"a".repeat(8192)}`, `crvntc1.${"a".repeat(8192)}`],
  [`corvanta://computer/pair?code=crvntc1.${body16.slice(1)}`, null],
  [`corvanta://computer/pair?code=crvntc1.${"a".repeat(8193)}`, null],
  [`corvanta://computer/pair?code=crvntc1.${body16}.x`, null],
  [`corvanta://computer/pair?code=crvntc1.${body16}%2B`, null],
  [`corvanta://computer/pairs?code=crvntc1.${body16}`, null],
  [`corvanta://auth/callback?code=crvntc1.${body16}`, null],
  [`https://computer/pair?code=crvntc1.${body16}`, null],
  ["not a url", null],
])("%s gives %s", (link, code) => {
  expect(parseComputerPairLink(link)).toBe(code);
});
