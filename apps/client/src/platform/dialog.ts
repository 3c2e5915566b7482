// Placeholder of the dialog module with its agreed signature; the service's own module replaces it.
import { invoke } from "./core";

export interface MessageOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  buttons?: "Ok" | "OkCancel";
}

export function message(text: string, options: MessageOptions = {}): Promise<boolean> {
  return invoke<boolean>("plugin:dialog|message", { message: text, ...options });
}

export function save(options: { title?: string; defaultPath?: string } = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", { options });
}
