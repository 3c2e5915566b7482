import type { AttachmentDescriptor } from "../uploads/uploadAttachment";
import type { ValidChoice } from "./choice";

export const MAX_TASK_LENGTH = 50_000;
export const TITLE_LENGTH = 80;

export type SubmissionBody = Record<string, unknown>;

/** The request body; keys in the order the cloud documents them. */
export function buildBody(
  text: string,
  choice: ValidChoice,
  attachments: readonly AttachmentDescriptor[],
  followUp: boolean,
): SubmissionBody {
  const body: SubmissionBody = followUp ? { message: text } : { prompt: text, title: text.slice(0, TITLE_LENGTH) };
  body.harnessId = choice.harnessId;
  if (choice.authConnectionId) body.authConnectionId = choice.authConnectionId;
  if (choice.model) body.model = choice.model;
  if (choice.thinkingLevel) body.thinkingLevel = choice.thinkingLevel;
  body.submissionId = `submission_${crypto.randomUUID()}`;
  body.metadata = {
    product: "crvnt",
    source: "apps/client",
    ...(attachments.length > 0 ? { attachments: [...attachments] } : {}),
  };
  return body;
}
