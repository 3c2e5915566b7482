// Opens a URL outside the application, under the opener's allow-list.

import { invoke } from "./core";

export async function openUrl(url: string, openWith?: string): Promise<void> {
  await invoke("plugin:opener|open_url", openWith === undefined ? { url } : { url, with: openWith });
}
