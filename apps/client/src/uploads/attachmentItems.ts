import type { AttachmentDescriptor } from "./uploadAttachment";

export const MAX_ATTACHMENTS = 8;
export const MAX_ATTACHMENT_BYTES = 2_147_483_648;

export interface AttachmentItem {
  id: string;
  name: string;
  progress: number;
  controller: AbortController;
  descriptor?: AttachmentDescriptor;
  error?: string;
}

/** The message that refuses a choice of files, or "" when it may be added. */
export function refusal(held: number, files: readonly File[]): string {
  if (held + files.length > MAX_ATTACHMENTS) return "You can attach up to 8 files.";
  if (files.some((file) => file.size < 1 || file.size > MAX_ATTACHMENT_BYTES)) {
    return "Choose non-empty files of up to 2 GB each.";
  }
  return "";
}
