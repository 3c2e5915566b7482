import type { ConnectionState } from "./ConnectionStore";
import type { DeviceWords } from "./deviceWords";

export function browserStateLabel(state: ConnectionState): string {
  switch (state) {
    case "disconnected":
      return "Not connected";
    case "connecting":
      return "Connecting to Chrome…";
    case "connected":
      return "Chrome connected";
    case "error":
      return "Connection needs attention";
    default:
      return "Status unavailable";
  }
}

export function computerStateLabel(state: ConnectionState, words: DeviceWords): string {
  switch (state) {
    case "disconnected":
      return "Not connected";
    case "connecting":
      return `Connecting ${words.computer}…`;
    case "connected":
      return `${words.Computer} is connected`;
    case "error":
      return "Connection needs attention";
    default:
      return "Status unavailable";
  }
}
