// Skill records as the tab reads them, and the SKILL.md upload.
import { asRecord, asText, type JsonRecord } from "../cloud/readers";
import { frontmatterValue, skillDescription } from "./frontmatter";

export type SkillFilter = "all" | "ready" | "disabled";

export const SKILL_FILE_LIMIT_BYTES = 200_000;

export function isListed(skill: JsonRecord): boolean {
  return skill.status === "ready" || skill.status === "disabled";
}

/** Listed skills that pass the filter and whose name and package contain the search text. */
export function shownSkills(skills: readonly JsonRecord[], search: string, filter: SkillFilter): JsonRecord[] {
  const needle = search.toLowerCase();
  return skills.filter((skill) => {
    if (!isListed(skill) || (filter !== "all" && skill.status !== filter)) return false;
    const haystack = `${asText(skill.name)} ${JSON.stringify(asRecord(asRecord(skill.metadata).skillPackage))}`;
    return haystack.toLowerCase().includes(needle);
  });
}

/** "release-notes" reads "Release Notes". */
export function skillTitle(skill: JsonRecord): string {
  return asText(skill.name)
    .replace(/-/g, " ")
    .split(" ")
    .map((word) => word.charAt(0).toUpperCase() + word.slice(1))
    .join(" ");
}

export function skillSummary(skill: JsonRecord): string {
  const skillPackage = asRecord(asRecord(skill.metadata).skillPackage);
  return asText(skillPackage.summary) || asText(skillPackage.description) || "Custom skill";
}

/** The reason a chosen file cannot be uploaded, checked before it is read; empty when it can. */
export function fileProblem(file: { name: string; size: number }): string {
  if (file.name.toLowerCase() !== "skill.md") return "Choose a SKILL.md file. Zip upload is currently available on the web app.";
  if (file.size > SKILL_FILE_LIMIT_BYTES) return "SKILL.md is limited to 200 KB.";
  return "";
}

export function uploadBody(text: string, sizeBytes: number, now: Date) {
  const name = frontmatterValue(text, "name");
  if (name === "") throw new Error("SKILL.md needs a name in its frontmatter.");
  return {
    source: "upload",
    status: "ready",
    name,
    metadata: {
      product: "crvnt",
      source: "apps/client",
      skillPackage: {
        packageType: "skill_md",
        commandName: name,
        description: skillDescription(text),
        entrypoint: "SKILL.md",
        skillMd: text,
        uploadedAt: now.toISOString(),
        files: [{ name: "SKILL.md", kind: "skill", sizeBytes, contentIncluded: true }],
      },
    },
  };
}

