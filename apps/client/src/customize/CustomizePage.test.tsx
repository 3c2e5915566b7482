import { screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { CustomizeTab } from "../navigation/route";
import { createFakeNative, hangingReply } from "../test/fakeNative";
import { CustomizePage } from "./CustomizePage";
import { API, renderSignedIn } from "./testing";


beforeEach(() => {
  const http = createFakeNative().http;
  for (const path of ["/skills", "/connectors", "/connectors/meta-ads/status"]) http.on("GET", `${API}${path}`, hangingReply);
});

describe("CustomizePage", () => {
  it.each([
    ["skills", "Loading skills…"],
    ["connectors", "Loading connectors…"],
    ["agents", "Loading agent connections…"],
  ] as const)("shows the %s tab under the page heading and marks its link", async (tab: CustomizeTab, loading) => {
    await renderSignedIn((client) => <CustomizePage client={client} tab={tab} />);
    expect(screen.getByText("YOUR WORKSPACE")).toBeInTheDocument();
    expect(screen.getByRole("heading", { level: 1, name: "Customize" })).toBeInTheDocument();
    expect(screen.getByText("Choose your agents, the skills they can use, and the systems they can access.")).toBeInTheDocument();
    const links = screen.getAllByRole("link");
    expect(screen.getByRole("navigation", { name: "Customize" })).toContainElement(links[0]);
    expect(links.map((link) => [link.textContent, link.getAttribute("href"), link.getAttribute("aria-current")])).toEqual([
      ["Skills", "#/customize/skills", tab === "skills" ? "page" : null],
      ["Connectors", "#/customize/connectors", tab === "connectors" ? "page" : null],
      ["Agent subscriptions", "#/customize/agents", tab === "agents" ? "page" : null],
    ]);
    expect(screen.getAllByRole("status").map((status) => status.textContent)).toContain(loading);
  });
});
