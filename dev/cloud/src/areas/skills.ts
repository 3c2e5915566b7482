// The account's skill library; every account starts with a built-in and an uploaded skill. Uploads
// are single SKILL.md packages; a skill is enabled ("ready") or merely available ("disabled").
import { HttpError, asRecord, asText, sendJson } from "../http";
import type { Router } from "../router";
import type { CloudState } from "../state";
import { requireSession } from "./auth";

export interface Skill {
  id: string;
  name: string;
  status: "ready" | "disabled";
  source: "platform" | "upload";
  metadata?: Record<string, unknown>;
  createdAt: string;
}

export const SKILL_MD_LIMIT_BYTES = 200_000;

export function skillsOf(state: CloudState, accountId: string): Skill[] {
  let list = state.skills.get(accountId);
  if (!list) {
    const at = new Date(state.now()).toISOString();
    list = [
      {
        id: "skill_market_research",
        name: "Market research",
        status: "ready",
        source: "platform",
        metadata: { skillPackage: { summary: "Research a market, its competitors and its customers." } },
        createdAt: at,
      },
      {
        id: "skill_brand_voice",
        name: "Brand voice",
        status: "disabled",
        source: "upload",
        metadata: { skillPackage: { description: "Write in the voice of your brand." } },
        createdAt: at,
      },
    ];
    state.skills.set(accountId, list);
  }
  return list;
}

function find(list: Skill[], id: string): Skill {
  const skill = list.find((entry) => entry.id === id);
  if (!skill) throw new HttpError(404, "This skill does not exist.", "skill_not_found");
  return skill;
}

function readUpload(body: Record<string, unknown>): { name: string; metadata: Record<string, unknown> } {
  const name = asText(body.name).trim();
  const metadata = asRecord(body.metadata);
  const skillPackage = asRecord(metadata.skillPackage);
  if (asText(body.source) !== "upload" || asText(skillPackage.packageType) !== "skill_md") {
    throw new HttpError(400, "Upload one SKILL.md package.", "invalid_skill");
  }
  if (name === "") throw new HttpError(400, "SKILL.md needs a name in its frontmatter.", "invalid_skill_name");
  const text = asText(skillPackage.skillMd);
  if (text === "") throw new HttpError(400, "The SKILL.md file is empty.", "invalid_skill");
  if (Buffer.byteLength(text, "utf8") > SKILL_MD_LIMIT_BYTES) {
    throw new HttpError(413, "SKILL.md is limited to 200 KB.", "skill_too_large");
  }
  return { name, metadata };
}

export function registerSkills(router: Router, state: CloudState): void {
  router.get("/api/coordinator/skills", (req, res) => {
    const session = requireSession(state, req);
    sendJson(res, 200, { skills: skillsOf(state, session.accountId) });
  });

  router.post("/api/coordinator/skills", async (req, res) => {
    const session = requireSession(state, req);
    const { name, metadata } = readUpload(asRecord(await req.json()));
    const list = skillsOf(state, session.accountId);
    if (list.some((entry) => entry.name === name && entry.source === "platform")) {
      throw new HttpError(409, "A built-in skill already has this name.", "skill_name_taken");
    }
    // Uploading a package again under the same name replaces the earlier upload.
    const earlier = list.findIndex((entry) => entry.name === name);
    const skill: Skill = {
      id: earlier >= 0 ? list[earlier].id : state.nextId("skill"),
      name,
      status: "ready",
      source: "upload",
      metadata,
      createdAt: new Date(state.now()).toISOString(),
    };
    if (earlier >= 0) list.splice(earlier, 1);
    list.unshift(skill);
    sendJson(res, 200, { skill });
  });

  router.add("PATCH", "/api/coordinator/skills/:id", async (req, res) => {
    const session = requireSession(state, req);
    const status = asText(asRecord(await req.json()).status);
    if (status !== "ready" && status !== "disabled") {
      throw new HttpError(400, "A skill is either ready or disabled.", "invalid_status");
    }
    const skill = find(skillsOf(state, session.accountId), req.params.id);
    skill.status = status;
    sendJson(res, 200, { skill });
  });

  router.add("DELETE", "/api/coordinator/skills/:id", (req, res) => {
    const session = requireSession(state, req);
    const list = skillsOf(state, session.accountId);
    const skill = find(list, req.params.id);
    if (skill.source !== "upload") throw new HttpError(403, "Built-in skills cannot be removed.", "skill_builtin");
    list.splice(list.indexOf(skill), 1);
    sendJson(res, 200, { deleted: true });
  });
}
