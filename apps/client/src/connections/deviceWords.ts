// How the cards name this computer and its system: the client's own platform, read from the web view.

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

export function deviceWords(nav: Pick<Navigator, "platform" | "userAgent"> = navigator): DeviceWords {
  return /Mac/.test(nav.platform) || /Macintosh/.test(nav.userAgent) ? MAC : LINUX;
}
