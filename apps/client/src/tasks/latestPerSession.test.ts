import { expect, it } from "vitest";
import { latestPerSession } from "./latestPerSession";

it("keeps the first task of each session, in list order", () => {
  const jobs = [
    { id: "j3", sessionId: "s1" },
    { id: "j2", sessionId: "s2" },
    { id: "j1", sessionId: "s1" },
    { id: "j0", sessionId: "s3" },
  ];
  expect(latestPerSession(jobs).map((job) => job.id)).toEqual(["j3", "j2", "j0"]);
  expect(latestPerSession([])).toEqual([]);
});
