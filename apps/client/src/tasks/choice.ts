import type { AgentOption, ModelEntry } from "../agents/models";

export interface Selection {
  harness: string;
  model: string;
  thinkingLevel: string;
}

/** What a follow-up composer knows of its conversation. */
export interface ComposerSession {
  id: string;
  harnessId: string;
  authConnectionId?: string;
  model?: string;
  thinkingLevel?: string;
}

export interface ValidChoice {
  harnessId: string;
  authConnectionId?: string;
  model?: string;
  thinkingLevel?: string;
}

export const AGENT_UNAVAILABLE = "This agent is unavailable. Check its connection in Customize → Agent subscriptions.";

export function initialSelection(session: ComposerSession | null): Selection {
  if (!session) return { harness: "ternix", model: "", thinkingLevel: "" };
  return {
    harness: session.authConnectionId || session.harnessId,
    model: session.model ?? "",
    thinkingLevel: session.thinkingLevel ?? "",
  };
}

export function chosenOption(options: readonly AgentOption[], selection: Selection): AgentOption | undefined {
  return options.find((option) => option.id === selection.harness);
}

export function effectiveModel(option: AgentOption | undefined, selection: Selection): ModelEntry | undefined {
  const models = option?.models ?? [];
  return (
    models.find((model) => model.id === selection.model) ?? models.find((model) => model.isDefault) ?? models[0]
  );
}

export function effectiveEffort(model: ModelEntry | undefined, selection: Selection): string {
  if (selection.thinkingLevel !== "") return selection.thinkingLevel;
  if (!model) return "";
  if (model.defaultThinkingLevel) return model.defaultThinkingLevel;
  if (model.thinkingLevels.includes("high")) return "high";
  return model.thinkingLevels[0] ?? "";
}

/** Checks the choice against what the agent offers now; throws the text to show. */
export function validateChoice(
  options: readonly AgentOption[],
  selection: Selection,
  session: ComposerSession | null,
): ValidChoice {
  const chosen = chosenOption(options, selection);
  const effective = effectiveModel(chosen, selection);
  const modelId = effective?.id ?? "";
  const effort = effectiveEffort(effective, selection);
  const option = session
    ? options.find(
        (candidate) =>
          candidate.harnessId === session.harnessId &&
          (!session.authConnectionId || candidate.authConnectionId === session.authConnectionId),
      )
    : chosen;
  if (!option) throw new Error(AGENT_UNAVAILABLE);
  const model = modelId === "" ? undefined : option.models?.find((entry) => entry.id === modelId);
  if (modelId !== "" && !model && modelId !== session?.model) {
    throw new Error("That model is no longer available. Refresh the model list.");
  }
  if (effort !== "" && (model ? !model.thinkingLevels.includes(effort) : effort !== session?.thinkingLevel)) {
    throw new Error("Choose a reasoning effort supported by this model.");
  }
  const result: ValidChoice = { harnessId: option.harnessId };
  if (option.authConnectionId) result.authConnectionId = option.authConnectionId;
  if (modelId !== "") result.model = modelId;
  if (effort !== "") result.thinkingLevel = effort;
  return result;
}
