import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush } from "../../auth/testing";
import { createFakeNative, type FakeNative } from "../../test/fakeNative";
import { ExternalLink } from "./ExternalLink";

let openUrl: FakeNative["open"];
beforeEach(() => {
  openUrl = createFakeNative().open;
});

describe("ExternalLink", () => {
  it("opens the address in the system browser", async () => {
    render(<ExternalLink href="https://corvanta.test/pricing">Plans</ExternalLink>);
    const link = screen.getByRole("link", { name: "Plans" });
    expect(fireEvent.click(link)).toBe(false);
    await act(() => flush());
    expect(openUrl).toHaveBeenCalledWith("https://corvanta.test/pricing");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("says so when the browser cannot be opened, until the next click", async () => {
    openUrl.mockRejectedValueOnce("no opener");
    render(<ExternalLink href="https://corvanta.test/">Site</ExternalLink>);
    fireEvent.click(screen.getByRole("link", { name: "Site" }));
    await act(() => flush());
    expect(screen.getByRole("alert")).toHaveTextContent("Could not open the browser. Please try again.");
    fireEvent.click(screen.getByRole("link", { name: "Site" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
