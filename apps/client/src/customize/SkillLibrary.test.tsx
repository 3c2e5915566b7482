import { fireEvent, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeNative, hangingReply, heldReply, type FakeHttp, type FakeNative } from "../test/fakeNative";
import { SkillLibrary } from "./SkillLibrary";
import { API, renderSignedIn, settle } from "./testing";

let fakes: FakeNative;

const skill = (id: string, name: string, status: string, source = "platform", skillPackage?: Record<string, unknown>) => ({
  id,
  name,
  status,
  source,
  metadata: skillPackage ? { skillPackage } : {},
});

const LIBRARY = [
  skill("s1", "market-research", "ready", "platform", { summary: "Study a market." }),
  skill("s2", "release-notes", "disabled", "upload", { description: "Drafts release notes." }),
  skill("s3", "brand-voice", "ready"),
  skill("s4", "old-thing", "archived"),
  skill("s5", "new-thing", "processing"),
];

let http: FakeHttp;
beforeEach(() => {
  fakes = createFakeNative();
  http = fakes.http;
  http.on("GET", `${API}/skills`, { status: 200, body: { skills: LIBRARY } });
});

const cardNames = () => screen.queryAllByRole("heading", { level: 3 }).map((heading) => heading.textContent);
const requests = () => http.calls.filter((call) => call.method !== "GET");

async function chooseFile(file: File) {
  fireEvent.click(screen.getByRole("button", { name: "Add a skill" }));
  const dialog = screen.getByRole("dialog", { name: "Add a skill" });
  fireEvent.change(within(dialog).getByLabelText("SKILL.md"), { target: { files: [file] } });
  fireEvent.click(within(dialog).getByRole("button", { name: "Add skill" }));
  await settle();
}

describe("SkillLibrary", () => {
  it("lists ready and disabled skills only, counting them, with their titles and summaries", async () => {
    await renderSignedIn((client) => <SkillLibrary client={client} />);
    expect(screen.getByText("2 enabled · 3 available")).toBeInTheDocument();
    expect(cardNames()).toEqual(["Market Research", "Release Notes", "Brand Voice"]);
    expect(screen.getByText("Study a market.")).toBeInTheDocument();
    expect(screen.getByText("Drafts release notes.")).toBeInTheDocument();
    expect(screen.getByText("Custom skill")).toBeInTheDocument();
    expect(screen.getByRole("switch", { name: "Disable Market Research" })).toHaveAttribute("aria-checked", "true");
    expect(screen.getByRole("switch", { name: "Enable Release Notes" })).toHaveAttribute("aria-checked", "false");
    expect(screen.getAllByRole("button", { name: /^Remove / }).map((b) => b.getAttribute("aria-label"))).toEqual(["Remove Release Notes"]);
  });

  it("shows the loading line until the list arrives, and a load failure", async () => {
    http.on("GET", `${API}/skills`, hangingReply);
    const view = await renderSignedIn((client) => <SkillLibrary client={client} />);
    expect(screen.getByRole("status")).toHaveTextContent("Loading skills…");
    view.unmount();
    http.on("GET", `${API}/skills`, { status: 503, body: {} });
    await renderSignedIn((client) => <SkillLibrary client={client} />);
    expect(screen.getByRole("alert")).toHaveTextContent("The request could not be completed.");
  });

  it.each([
    ["", "all", ["Market Research", "Release Notes", "Brand Voice"]],
    ["", "ready", ["Market Research", "Brand Voice"]],
    ["", "disabled", ["Release Notes"]],
    ["RELEASE", "all", ["Release Notes"]],
    ["study a", "all", ["Market Research"]],
    ["drafts", "ready", []],
    ["thing", "all", []],
  ])("search %j with filter %s shows %j", async (search, filter, expected) => {
    await renderSignedIn((client) => <SkillLibrary client={client} />);
    fireEvent.change(screen.getByRole("searchbox", { name: "Search skills" }), { target: { value: search } });
    fireEvent.change(screen.getByRole("combobox", { name: "Filter skills" }), { target: { value: filter } });
    expect(cardNames()).toEqual(expected);
  });

  it("switches a skill to the opposite status and shows the reply", async () => {
    http.on("PATCH", `${API}/skills/s1`, (call) => new Response(JSON.stringify({ skill: { ...LIBRARY[0], ...(call.body as object) } })));
    await renderSignedIn((client) => <SkillLibrary client={client} />);
    fireEvent.click(screen.getByRole("switch", { name: "Disable Market Research" }));
    expect(screen.getByRole("switch", { name: "Disable Market Research" })).toBeDisabled();
    await settle();
    expect(requests().map((call) => [call.method, call.path, call.body])).toEqual([["PATCH", `${API}/skills/s1`, { status: "disabled" }]]);
    expect(screen.getByRole("switch", { name: "Enable Market Research" })).toBeEnabled();
    expect(screen.getByText("1 enabled · 3 available")).toBeInTheDocument();
  });

  it("keeps the list and shows the fallback when a switch fails without a message", async () => {
    http.on("PATCH", `${API}/skills/s3`, () => Promise.reject({}));
    await renderSignedIn((client) => <SkillLibrary client={client} />);
    fireEvent.click(screen.getByRole("switch", { name: "Disable Brand Voice" }));
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent("Could not update the skill.");
    expect(screen.getByRole("switch", { name: "Disable Brand Voice" })).toBeEnabled();
  });

  it("removes an uploaded skill only after confirmation", async () => {
    http.on("DELETE", `${API}/skills/s2`, { status: 200, body: {} });
    await renderSignedIn((client) => <SkillLibrary client={client} />);
    fakes.dialog.confirm.mockResolvedValueOnce(false);
    fireEvent.click(screen.getByRole("button", { name: "Remove Release Notes" }));
    await settle();
    expect(fakes.dialog.confirm).toHaveBeenCalledWith("Remove Release Notes? Its uploaded package will be removed.");
    expect(requests()).toEqual([]);
    expect(cardNames()).toContain("Release Notes");

    fakes.dialog.confirm.mockResolvedValueOnce(true);
    fireEvent.click(screen.getByRole("button", { name: "Remove Release Notes" }));
    await settle();
    expect(requests().map((call) => [call.method, call.path])).toEqual([["DELETE", `${API}/skills/s2`]]);
    expect(cardNames()).toEqual(["Market Research", "Brand Voice"]);
  });

  it("shows why it cannot ask, and removes nothing, when the confirmation dialog fails", async () => {
    await renderSignedIn((client) => <SkillLibrary client={client} />);
    fakes.dialog.confirm.mockRejectedValueOnce("The dialog could not open.");
    fireEvent.click(screen.getByRole("button", { name: "Remove Release Notes" }));
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent("The dialog could not open.");
    expect(requests()).toEqual([]);
    expect(cardNames()).toContain("Release Notes");
  });
});

describe("SkillLibrary upload", () => {
  const skillMd = (name: string, size: number) => {
    const head = name === "" ? "---\ntitle: none\n---\n" : `---\nname: '${name}'\ndescription: >\n  Writes the\n  notes.\n---\n`;
    return head + "x".repeat(size - head.length);
  };

  it.each([
    ["another name before the size", new File(["a".repeat(200_001)], "notes.txt"), "Choose a SKILL.md file. Zip upload is currently available on the web app."],
    ["an archive", new File(["PK"], "skill.zip"), "Choose a SKILL.md file. Zip upload is currently available on the web app."],
    ["200,001 bytes before the frontmatter", new File([skillMd("", 200_001)], "SKILL.md"), "SKILL.md is limited to 200 KB."],
    ["a frontmatter without a name", new File([skillMd("", 200_000)], "skill.MD"), "SKILL.md needs a name in its frontmatter."],
  ])("refuses %s before any request", async (_, file, message) => {
    await renderSignedIn((client) => <SkillLibrary client={client} />);
    await chooseFile(file);
    expect(within(screen.getByRole("dialog", { name: "Add a skill" })).getByRole("alert")).toHaveTextContent(message);
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    expect(requests()).toEqual([]);
  });

  it("posts a file of exactly 200,000 bytes and puts the reply first, replacing its older entry", async () => {
    const text = skillMd("release-notes", 200_000);
    http.on("POST", `${API}/skills`, { status: 200, body: { skill: skill("s2", "release-notes", "ready", "upload") } });
    await renderSignedIn((client) => <SkillLibrary client={client} />);
    await chooseFile(new File([text], "Skill.md"));
    const [call] = requests();
    expect(call.body).toEqual({
      source: "upload",
      status: "ready",
      name: "release-notes",
      metadata: {
        product: "crvnt",
        source: "apps/client",
        skillPackage: {
          packageType: "skill_md",
          commandName: "release-notes",
          description: "Writes the notes.",
          entrypoint: "SKILL.md",
          skillMd: text,
          uploadedAt: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/),
          files: [{ name: "SKILL.md", kind: "skill", sizeBytes: 200_000, contentIncluded: true }],
        },
      },
    });
    expect(cardNames()).toEqual(["Release Notes", "Market Research", "Brand Voice"]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("keeps a skill uploaded before the library came, though the library was made before it", async () => {
    const library = heldReply();
    http.on("GET", `${API}/skills`, library.reply);
    http.on("POST", `${API}/skills`, { status: 200, body: { skill: skill("s9", "weekly-digest", "ready", "upload") } });
    await renderSignedIn((client) => <SkillLibrary client={client} />);
    await chooseFile(new File([skillMd("weekly-digest", 300)], "SKILL.md"));
    library.send(200, { skills: LIBRARY });
    await settle();
    expect(cardNames()).toEqual(["Weekly Digest", "Market Research", "Release Notes", "Brand Voice"]);
  });

  it("keeps the dialog open with the cloud's message when the upload fails", async () => {
    http.on("POST", `${API}/skills`, { status: 409, body: { error: "A built-in skill already has this name." } });
    await renderSignedIn((client) => <SkillLibrary client={client} />);
    await chooseFile(new File([skillMd("market-research", 300)], "SKILL.md"));
    expect(screen.getByRole("alert")).toHaveTextContent("A built-in skill already has this name.");
    expect(screen.getByRole("dialog", { name: "Add a skill" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Add skill" })).toBeEnabled();
  });
});
