// The account's skill library; every account starts with a built-in and an uploaded skill.
import { sendJson } from "../http";
import type { Router } from "../router";
import type { CloudState } from "../state";
import { requireSession } from "./auth";

export interface Skill {
  id: string;
  name: string;
  status: "ready" | "disabled";
  source: "platform" | "upload";
  createdAt: string;
}

export function skillsOf(state: CloudState, accountId: string): Skill[] {
  let list = state.skills.get(accountId);
  if (!list) {
    const at = new Date(state.now()).toISOString();
    list = [
      { id: "skill_market_research", name: "Market research", status: "ready", source: "platform", createdAt: at },
      { id: "skill_brand_voice", name: "Brand voice", status: "disabled", source: "upload", createdAt: at },
    ];
    state.skills.set(accountId, list);
  }
  return list;
}

export function registerSkills(router: Router, state: CloudState): void {
  router.get("/api/coordinator/skills", (req, res) => {
    const session = requireSession(state, req);
    sendJson(res, 200, { skills: skillsOf(state, session.accountId) });
  });
}
