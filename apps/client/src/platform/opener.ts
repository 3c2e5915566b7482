// Placeholder of the URL opener module with its agreed signature; the service's own module
// replaces it.
import { invoke } from "./core";

export function openUrl(url: string, openWith?: string): Promise<void> {
  return invoke<void>("plugin:opener|open_url", openWith === undefined ? { url } : { url, with: openWith });
}
