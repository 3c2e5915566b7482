// Deep links: the URLs the application was opened with, and each later one as it arrives.

import { invoke, listen } from "./core";

export function getCurrent(): Promise<string[] | null> {
  return invoke<string[] | null>("plugin:deep-link|get_current");
}

export function onOpenUrl(handler: (urls: string[]) => void): Promise<() => void> {
  return listen<string[]>("deep-link://new-url", (event) => handler(event.payload));
}
