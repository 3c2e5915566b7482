import { asRecord } from "../cloud/readers";

export type NativeState = "disconnected" | "connecting" | "connected" | "error";

/** The companion's status object as the page keeps it. */
export interface NativeStatus {
  state: NativeState;
  error: string;
  paired: boolean;
  platform: "macos" | "windows" | "linux" | null;
  executorVersion: string;
  helperProtocolVersion: number | null;
  permissions: { screenRecording: boolean | null; accessibility: boolean | null };
  approvals: string[];
}

const STATES: readonly string[] = ["disconnected", "connecting", "connected", "error"];
const PLATFORMS: readonly string[] = ["macos", "windows", "linux"];

function flag(value: unknown): boolean | null {
  return typeof value === "boolean" ? value : null;
}

export function normaliseStatus(value: unknown): NativeStatus {
  const status = asRecord(value);
  const permissions = asRecord(status.permissions);
  return {
    state: typeof status.state === "string" && STATES.includes(status.state) ? (status.state as NativeState) : "disconnected",
    error: typeof status.error === "string" ? status.error : "",
    paired: status.paired === true,
    platform:
      typeof status.platform === "string" && PLATFORMS.includes(status.platform)
        ? (status.platform as NativeStatus["platform"])
        : null,
    executorVersion: typeof status.executorVersion === "string" ? status.executorVersion : "",
    helperProtocolVersion:
      typeof status.helperProtocolVersion === "number" && Number.isFinite(status.helperProtocolVersion)
        ? status.helperProtocolVersion
        : null,
    permissions: { screenRecording: flag(permissions.screenRecording), accessibility: flag(permissions.accessibility) },
    approvals: Array.isArray(status.approvals) ? status.approvals.filter((item): item is string => typeof item === "string") : [],
  };
}
