import { beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeNative, type FakeNative } from "../test/fakeNative";
import { confirmDialog, openExternal } from "./external";

let native: FakeNative;
const platform = {
  get openUrl() {
    return native.open;
  },
};

beforeEach(() => {
  native = createFakeNative();
});

describe("openExternal", () => {
  it.each([
    ["https://example.com/a?b=1", "https://example.com/a?b=1"],
    ["http://127.0.0.1:9000/x", "http://127.0.0.1:9000/x"],
    ["http://localhost:3000", "http://localhost:3000/"],
    ["HTTPS://Example.COM", "https://example.com/"],
  ])("opens %s", async (text, opened) => {
    await openExternal(text);
    expect(platform.openUrl).toHaveBeenCalledWith(opened);
  });

  it.each([
    "http://example.com/",
    "http://127.0.0.2/",
    "https://user:pw@example.com/",
    "https://user@example.com/",
    "file:///etc/passwd",
    "javascript:alert(1)",
    "corvanta://auth/callback",
  ])("refuses %s", async (text) => {
    await expect(openExternal(text)).rejects.toThrow("This link cannot be opened.");
    expect(platform.openUrl).not.toHaveBeenCalled();
  });

  it("fails with the parser's error on a text that is no URL", async () => {
    await expect(openExternal("not a url")).rejects.toBeInstanceOf(TypeError);
  });
});

describe("confirmDialog", () => {
  it.each([
    [true, true],
    [false, false],
  ])("asks with a warning and OK/Cancel; OK=%s yields %s", async (ok, expected) => {
    native.dialog.confirm.mockResolvedValueOnce(ok);
    await expect(confirmDialog("Delete this skill?")).resolves.toBe(expected);
    expect(native.callsOf("plugin:dialog|message")).toEqual([
      { message: "Delete this skill?", title: "Corvanta", kind: "warning", buttons: "OkCancel" },
    ]);
  });
});
