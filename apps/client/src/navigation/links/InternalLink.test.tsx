import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { DRAFT_KEY } from "../draft";
import { InternalLink } from "./InternalLink";

afterEach(() => sessionStorage.clear());

describe("InternalLink", () => {
  it.each([
    ["/settings#section", "#/settings"],
    ["/settings/billing", "#/settings/billing"],
    [undefined, "#/"],
  ])("%s links to %s", (href, expected) => {
    render(<InternalLink href={href}>Go</InternalLink>);
    expect(screen.getByRole("link", { name: "Go" })).toHaveAttribute("href", expected);
  });

  it("stores the decoded prompt of a link home as the new-task draft", () => {
    render(<InternalLink href={`/?prompt=${encodeURIComponent("Plan my launch & a 30-day follow-up")}`}>Try</InternalLink>);
    fireEvent.click(screen.getByRole("link", { name: "Try" }));
    expect(sessionStorage.getItem(DRAFT_KEY)).toBe("Plan my launch & a 30-day follow-up");
  });

  it.each([
    ["/settings?prompt=Hello", undefined],
    ["/?prompt=", undefined],
  ])("leaves the draft alone for %s", (href) => {
    sessionStorage.setItem(DRAFT_KEY, "mine");
    render(<InternalLink href={href}>Go</InternalLink>);
    fireEvent.click(screen.getByRole("link", { name: "Go" }));
    expect(sessionStorage.getItem(DRAFT_KEY)).toBe("mine");
  });

  it("lets its own click handler cancel the draft", () => {
    render(
      <InternalLink href="/?prompt=Hi" onClick={(event) => event.preventDefault()}>
        Go
      </InternalLink>,
    );
    fireEvent.click(screen.getByRole("link", { name: "Go" }));
    expect(sessionStorage.getItem(DRAFT_KEY)).toBeNull();
  });
});
