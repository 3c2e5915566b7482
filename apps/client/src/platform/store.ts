// Placeholder of the secure storage and OS module with its agreed signature; the service's own
// module replaces it.
import { invoke } from "./core";

export function getItem(key: string): Promise<string | null> {
  return invoke<string | null>("plugin:secure-storage|get_item", { key });
}

export function setItem(key: string, value: string): Promise<void> {
  return invoke<void>("plugin:secure-storage|set_item", { key, value });
}

export function platform(): Promise<string> {
  return invoke<string>("plugin:os|platform");
}
