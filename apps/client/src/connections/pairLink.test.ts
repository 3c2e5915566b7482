import { beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeNative } from "../test/fakeNative";
import { pairFromLink, pairLinkQuestion, parseComputerPairLink } from "./pairLink";

const dialog = { answer: (_text: string): Promise<boolean> => Promise.resolve(true) };
beforeEach(() => {
  createFakeNative().dialog.confirm.mockImplementation((text: string) => dialog.answer(text));
});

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

describe("a pairing link", () => {
  const code = `crvntc1.${body16}`;

  it.each([
    ["OK", async () => true, true],
    ["Cancel", async () => false, false],
    ["a dialog that fails", async () => Promise.reject("The dialog could not open."), false],
  ])("after %s pairs: %s", async (_name, answer, pairs) => {
    const questions: string[] = [];
    dialog.answer = (text) => {
      questions.push(text);
      return answer();
    };
    const computer = { pairWithCode: vi.fn(async () => undefined) };
    await pairFromLink(computer, code, "dev@corvanta.test", () => computer);
    expect(questions).toEqual([pairLinkQuestion("dev@corvanta.test")]);
    expect(questions[0]).toContain("dev@corvanta.test");
    expect(computer.pairWithCode).toHaveBeenCalledTimes(pairs ? 1 : 0);
  });

  it("does not pair a session that ended while the question was open", async () => {
    let current: { pairWithCode: () => Promise<void> } | null = null;
    const computer = { pairWithCode: vi.fn(async () => undefined) };
    current = computer;
    dialog.answer = async () => {
      current = null;
      return true;
    };
    await pairFromLink(computer, code, "", () => current);
    expect(computer.pairWithCode).not.toHaveBeenCalled();
  });
});
