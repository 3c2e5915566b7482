import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { saveContext } from "../src/areas/context";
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

const save = (kind: string, body: unknown) => cloud.call(`/api/coordinator/${kind}-context/revisions`, { token, body });

describe.each([
  ["business", "businessContext"],
  ["user", "userContext"],
])("the %s context", (kind, key) => {
  it("starts empty and saves revisions based on the latest one", async () => {
    const empty = await read(await cloud.call(`/api/coordinator/${kind}-context`, { token }));
    expect(empty).toEqual({ [key]: { contentMd: "" } });
    const first = await save(kind, { contentMd: "# One", expectedRevisionId: null });
    expect(first.status).toBe(200);
    const revision = (await read(first))[key].revision.id as string;
    const second = await save(kind, { contentMd: "# Two", expectedRevisionId: revision });
    expect((await read(second))[key].contentMd).toBe("# Two");
  });

  it("refuses a save based on a stale revision with 409", async () => {
    const stale = saveContext(cloud.state, cloud.state.defaultAccount.id, kind as "business", "mine").id;
    saveContext(cloud.state, cloud.state.defaultAccount.id, kind as "business", "theirs");
    const response = await save(kind, { contentMd: "draft", expectedRevisionId: stale });
    expect(response.status).toBe(409);
    expect((await read(response)).code).toBe("revision_conflict");
    expect((await save(kind, { contentMd: "draft", expectedRevisionId: null })).status).toBe(409);
  });

  it.each([[{ contentMd: "   ", expectedRevisionId: null }], [{ contentMd: 5, expectedRevisionId: null }], [{ contentMd: "x", expectedRevisionId: 3 }]])(
    "refuses %j",
    async (body) => {
      expect((await save(kind, body)).status).toBe(400);
    },
  );
});

it("keeps the profiles of the two kinds apart and behind sign-in", async () => {
  await save("business", { contentMd: "biz", expectedRevisionId: null });
  const user = await read(await cloud.call("/api/coordinator/user-context", { token }));
  expect(user.userContext.contentMd).toBe("");
  expect((await cloud.call("/api/coordinator/business-context")).status).toBe(401);
});
