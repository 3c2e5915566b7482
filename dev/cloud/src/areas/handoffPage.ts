// The login site's hand-off page. It says only what has happened so far: before the click it asks
// the person to open Corvanta, after it that it waits for Corvanta; once Corvanta's exchange
// succeeded, that Corvanta is finishing, and "signed in" comes only once a request has come with
// the new session, which the client sends only after it kept the session. A refused exchange ends
// the sign-in. Until the sign-in ends it reloads itself to show the next step.
import { SIGN_IN_REQUEST_LIFETIME_MS, type CloudState } from "../state";
import { escapeHtml } from "../http";

export type HandoffStep = "waiting" | "opened" | "finishing" | "signed-in" | "ended";

export function handoffStep(state: CloudState, requestId: string): HandoffStep {
  const outcome = state.signInOutcomes.get(requestId);
  if (outcome === "ended") return "ended";
  if (outcome) return outcome.session.used ? "signed-in" : "finishing";
  const request = state.signIns.get(requestId);
  if (!request || state.now() - request.created > SIGN_IN_REQUEST_LIFETIME_MS) return "ended";
  return request.code ? "opened" : "waiting";
}

const TEXTS: Record<HandoffStep, { title: string; text: string; link: boolean }> = {
  waiting: {
    title: "Continue in Corvanta",
    text: "Click Open Corvanta to finish signing in on this computer.",
    link: true,
  },
  opened: {
    title: "Waiting for Corvanta to finish signing in…",
    text: "Your browser was asked to open Corvanta with the sign-in; this page says so once Corvanta has finished. If Corvanta did not open, click Open Corvanta again.",
    link: true,
  },
  finishing: {
    title: "Corvanta is finishing signing in…",
    text: "Corvanta received the sign-in; this page says so once Corvanta is signed in. If Corvanta shows a problem instead, mend it there and sign in again.",
    link: false,
  },
  "signed-in": { title: "You’re signed in", text: "Corvanta is signed in. You can close this tab.", link: false },
  ended: {
    title: "This sign-in has ended",
    text: "It did not sign Corvanta in. Start again from Corvanta’s Sign in button.",
    link: false,
  },
};

export function handoffHtml(step: HandoffStep, next: string): string {
  const { title, text, link } = TEXTS[step];
  const refresh = step === "waiting" || step === "opened" || step === "finishing" ? '<meta http-equiv="refresh" content="2">' : "";
  const button = link
    ? `<p><a href="${escapeHtml(next)}" style="padding: 10px 18px; border-radius: 999px; background: #2b2b28; color: #fff; text-decoration: none">Open Corvanta</a></p>`
    : "";
  return `<!doctype html><html lang="en"><head><meta charset="utf-8">${refresh}<title>Sign in to Corvanta</title></head>
<body style="font-family: sans-serif; display: grid; place-items: center; min-height: 90vh">
<main style="text-align: center; max-width: 32rem; padding: 0 1rem" data-step="${step}"><h1>${title}</h1><p>${text}</p>
${button}</main>
</body></html>`;
}
