// How the cards name this computer and its system: the platform the client reports in its status
// object, else the one the web view tells.
import type { NativeStatus } from "./nativeStatus";

export interface DeviceWords {
  /** "this Mac", or "this computer" elsewhere. */
  computer: string;
  /** The same, capitalised to start a sentence. */
  Computer: string;
  system: string;
  platform: "macos" | "linux";
}

const MAC: DeviceWords = { computer: "this Mac", Computer: "This Mac", system: "macOS", platform: "macos" };
const LINUX: DeviceWords = { computer: "this computer", Computer: "This computer", system: "Linux", platform: "linux" };

export function deviceWords(
  platform: NativeStatus["platform"] = null,
  nav: Pick<Navigator, "platform" | "userAgent"> = navigator,
): DeviceWords {
  if (platform === "macos") return MAC;
  if (platform === "linux") return LINUX;
  return /Mac/.test(nav.platform) || /Macintosh/.test(nav.userAgent) ? MAC : LINUX;
}
