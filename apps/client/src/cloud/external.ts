import { isWebUrl } from "./origin";

/** Opens a web address in the system browser. */
export async function openExternal(text: string): Promise<void> {
  const url = new URL(text);
  if (!isWebUrl(url)) throw new Error("This link cannot be opened.");
  const opener = await import("../platform/opener");
  await opener.openUrl(url.href);
}

/** Asks the user to confirm; true exactly when OK was chosen. */
export async function confirmDialog(message: string): Promise<boolean> {
  const dialog = await import("../platform/dialog");
  return (await dialog.message(message, { title: "Corvanta", kind: "warning", buttons: "OkCancel" })) === true;
}
