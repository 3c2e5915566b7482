// Secure storage and OS information. Records are texts; the page erases one by writing "null".

import { invoke } from "./core";

export function getItem(key: string): Promise<string | null> {
  return invoke<string | null>("plugin:secure-storage|get_item", { key });
}

export async function setItem(key: string, value: string): Promise<void> {
  await invoke("plugin:secure-storage|set_item", { key, value });
}

export function platform(): Promise<string> {
  return invoke<string>("plugin:os|platform");
}
