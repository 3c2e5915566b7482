import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createFakeNative, type FakeNative } from "../../test/fakeNative";
import { MarkdownView } from "./MarkdownView";

let openUrl: FakeNative["open"];
beforeEach(() => {
  openUrl = createFakeNative().open;
});

function links(text: string) {
  const { container } = render(<MarkdownView text={text} />);
  return [...container.querySelectorAll("a")].map((a) => [a.getAttribute("href"), a.textContent]);
}

describe("MarkdownView", () => {
  it.each<[string, string, Array<[string, string]>]>([
    ["a sentence ending in a path", "Saved to /workspace/out/report.md.", [["/workspace/out/report.md", "/workspace/out/report.md"]]],
    ["a path in parentheses", "See (/mnt/data/table.csv) now", [["/mnt/data/table.csv", "/mnt/data/table.csv"]]],
    ["a path as inline code", "Open `sandbox:/workspace/a.txt`", [["sandbox:/workspace/a.txt", "sandbox:/workspace/a.txt"]]],
    ["no extension", "In /workspace/README today", []],
    ["a parent segment", "In /workspace/../x.md", []],
    ["an encoded percent", "In /workspace/a%2525.md", []],
    ["a fenced block", "```\n/workspace/a.md\n```", []],
    ["an existing link", "[the plan](https://example.com/workspace/p.md)", [["https://example.com/workspace/p.md", "the plan"]]],
    ["an unsafe scheme", "[run](javascript:alert(1))", [["", "run"]]],
  ])("links %s", (_name, text, expected) => {
    expect(links(text)).toEqual(expected);
  });

  it("shows raw HTML as text and replaces images with their alt text", () => {
    const { container } = render(
      <MarkdownView text={'<script>alert(1)</script>\n\nHi <b>there</b> ![chart](https://x.test/c.png) ![](y.png)'} />,
    );
    expect(container.querySelector("script, b, img")).toBeNull();
    expect(container.textContent).toContain("<script>alert(1)</script>");
    expect(container.textContent).toContain("<b>there</b>");
    expect(screen.getByText("chart").tagName).toBe("SPAN");
    expect(screen.getByText("Image attachment")).toBeInTheDocument();
  });

  it("renders tables and task lists", () => {
    const { container } = render(<MarkdownView text={"| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n- [ ] next"} />);
    expect(container.querySelectorAll("td")).toHaveLength(2);
    expect(container.querySelectorAll('input[type="checkbox"]')).toHaveLength(2);
  });

  it("opens workspace files in the panel and web links in the browser", async () => {
    const onFile = vi.fn();
    const onError = vi.fn();
    render(<MarkdownView text="[notes](docs/notes.md) [site](https://example.com/) [mail](mailto:a@b.test) [bad](ftp://x)" onFile={onFile} onError={onError} />);
    fireEvent.click(screen.getByText("notes"));
    expect(onFile).toHaveBeenCalledWith("docs/notes.md");
    fireEvent.click(screen.getByText("site"));
    await waitFor(() => expect(openUrl).toHaveBeenCalledWith("https://example.com/"));
    fireEvent.click(screen.getByText("mail"));
    await waitFor(() => expect(onError).toHaveBeenCalledWith("This link cannot be opened."));
    fireEvent.click(screen.getByText("bad"));
    expect(openUrl).toHaveBeenCalledTimes(1);
  });

  it.each<[string, unknown, string]>([
    ["the opener's own text, as the native side rejects with it", "Not allowed to open url https://example.com/", "Not allowed to open url https://example.com/"],
    ["an error's message", new Error("No browser is installed."), "No browser is installed."],
    ["a failure with no text", "", "This link could not be opened."],
    ["a failure that is no text", { code: 3 }, "This link could not be opened."],
  ])("shows %s when the browser cannot be opened", async (_name, rejection, shown) => {
    openUrl.mockRejectedValueOnce(rejection);
    const onError = vi.fn();
    render(<MarkdownView text="[site](https://example.com/)" onError={onError} />);
    fireEvent.click(screen.getByText("site"));
    await waitFor(() => expect(onError).toHaveBeenCalledWith(shown));
    expect(onError).toHaveBeenCalledTimes(1);
  });
});
