// The system's message and save dialogs.

import { invoke } from "./core";

export interface MessageOptions {
  title?: string;
  kind?: "info" | "warning" | "error";
  buttons?: "Ok" | "OkCancel";
}

/** Resolves true when the user chose OK. */
export function message(text: string, options: MessageOptions = {}): Promise<boolean> {
  return invoke<boolean>("plugin:dialog|message", {
    message: text,
    title: options.title ?? null,
    kind: options.kind ?? null,
    buttons: options.buttons ?? null,
  });
}

export interface SaveOptions {
  title?: string;
  defaultPath?: string;
}

/** The chosen path, or null when the user chose none. Only such a path can be opened for writing. */
export function save(options: SaveOptions = {}): Promise<string | null> {
  return invoke<string | null>("plugin:dialog|save", {
    title: options.title ?? null,
    defaultPath: options.defaultPath ?? null,
  });
}
