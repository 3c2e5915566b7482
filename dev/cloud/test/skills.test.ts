import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { startCloud } from "./cloud";

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const read = async (response: Response): Promise<any> => await response.json();

let cloud: Awaited<ReturnType<typeof startCloud>>;
let token: string;

beforeEach(async () => {
  cloud = await startCloud();
  token = cloud.state.openSession(cloud.state.defaultAccount.id).token;
});
afterEach(() => cloud.close());

const upload = (name: string, skillMd = `---\nname: ${name}\n---\nBody.`) => ({
  source: "upload",
  status: "ready",
  name,
  metadata: { product: "crvnt", source: "apps/client", skillPackage: { packageType: "skill_md", commandName: name, skillMd } },
});

describe("skills", () => {
  it("lists the account's first skills behind sign-in", async () => {
    const { skills } = await read(await cloud.call("/api/coordinator/skills", { token }));
    expect(skills.map((s: { name: string; status: string }) => [s.name, s.status])).toEqual([
      ["Market research", "ready"],
      ["Brand voice", "disabled"],
    ]);
    expect((await cloud.call("/api/coordinator/skills")).status).toBe(401);
  });

  it("uploads, toggles and removes a skill; a second upload of a name replaces the first", async () => {
    const first = (await read(await cloud.call("/api/coordinator/skills", { token, body: upload("release-notes") }))).skill;
    expect(first).toMatchObject({ name: "release-notes", status: "ready", source: "upload" });
    const again = (await read(await cloud.call("/api/coordinator/skills", { token, body: upload("release-notes", "---\nname: release-notes\n---\nTwo.") }))).skill;
    expect(again.id).toBe(first.id);
    const listed = (await read(await cloud.call("/api/coordinator/skills", { token }))).skills;
    expect(listed.filter((s: { name: string }) => s.name === "release-notes")).toHaveLength(1);
    expect(listed[0].metadata.skillPackage.skillMd).toContain("Two.");

    const path = `/api/coordinator/skills/${encodeURIComponent(first.id)}`;
    const off = await read(await cloud.call(path, { method: "PATCH", token, body: { status: "disabled" } }));
    expect(off.skill.status).toBe("disabled");
    expect((await cloud.call(path, { method: "DELETE", token })).status).toBe(200);
    expect((await cloud.call(path, { method: "DELETE", token })).status).toBe(404);
  });

  it.each([
    ["another source", { ...upload("x"), source: "zip" }, 400],
    ["no name", upload(""), 400],
    ["an empty package", upload("x", ""), 400],
    ["a package over 200,000 bytes", upload("x", "a".repeat(200_001)), 413],
    ["a built-in name", upload("Market research"), 409],
  ])("refuses an upload with %s", async (_, body, status) => {
    expect((await cloud.call("/api/coordinator/skills", { token, body })).status).toBe(status);
  });

  it("refuses an unknown status and the removal of a built-in skill", async () => {
    const path = "/api/coordinator/skills/skill_market_research";
    expect((await cloud.call(path, { method: "PATCH", token, body: { status: "archived" } })).status).toBe(400);
    expect((await cloud.call(path, { method: "DELETE", token })).status).toBe(403);
  });
});
