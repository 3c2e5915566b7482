import { expect, it } from "vitest";
import { normaliseStatus } from "./nativeStatus";

it.each([
  [
    {
      state: "connected",
      error: "x",
      paired: true,
      platform: "linux",
      executorVersion: "0.5.1",
      helperProtocolVersion: 6,
      permissions: { screenRecording: false, accessibility: true },
      approvals: ["a", 1, "b"],
      extra: "dropped",
    },
    {
      state: "connected",
      error: "x",
      paired: true,
      platform: "linux",
      executorVersion: "0.5.1",
      helperProtocolVersion: 6,
      permissions: { screenRecording: false, accessibility: true },
      approvals: ["a", "b"],
    },
  ],
  [
    { state: "ready", error: null, paired: "true", platform: "Linux", helperProtocolVersion: "6", permissions: { screenRecording: "yes" }, approvals: "a" },
    {
      state: "disconnected",
      error: "",
      paired: false,
      platform: null,
      executorVersion: "",
      helperProtocolVersion: null,
      permissions: { screenRecording: null, accessibility: null },
      approvals: [],
    },
  ],
  [
    null,
    {
      state: "disconnected",
      error: "",
      paired: false,
      platform: null,
      executorVersion: "",
      helperProtocolVersion: null,
      permissions: { screenRecording: null, accessibility: null },
      approvals: [],
    },
  ],
])("normalises %j", (status, expected) => {
  expect(normaliseStatus(status)).toEqual(expected);
});
