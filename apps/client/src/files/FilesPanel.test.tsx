import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { FilesPanel } from "./FilesPanel";
import { bytesReply, fakeFilesClient, type FileReply } from "./testing";

const content = (path: string) => `/api/sessions/s1/files/content?path=${encodeURIComponent(path)}`;
const listing = (folder: string) => `/api/sessions/s1/files?path=${encodeURIComponent(folder)}`;
let urls = 0;
const revoked: string[] = [];

beforeEach(() => {
  urls = 0;
  revoked.length = 0;
  URL.createObjectURL = vi.fn(() => `blob:preview-${++urls}`);
  URL.revokeObjectURL = vi.fn((url: string) => void revoked.push(url));
});

function panel(routes: Record<string, unknown>, initialPath?: string, onClose = vi.fn()) {
  const fake = fakeFilesClient(routes);
  const view = render(<FilesPanel client={fake.client} sessionId="s1" initialPath={initialPath} onClose={onClose} />);
  return { ...fake, ...view, onClose };
}

describe("FilesPanel previews", () => {
  it.each<[string, string, FileReply, string]>([
    ["a 2 MiB text file", "a.txt", bytesReply(2 * 1024 * 1024, "text/plain; charset=utf-8"), "text"],
    ["a 3 MB text file", "a.txt", bytesReply(3_000_000, "text/plain"), "This file is too large to preview. Use Download to save it."],
    ["a PDF", "a.pdf", bytesReply(10, "application/pdf"), "Download this file to open it on your device."],
    ["a 40 MB PNG", "a.png", bytesReply(10, "image/png", { "content-length": String(40 * 1024 * 1024) }), "Download this file to open it on your device."],
    ["a file without a type", "a.bin", bytesReply(10, null), "Download this file to open it on your device."],
    ["a reply without a body", "a.txt", () => new Response(null, { status: 204, headers: { "content-type": "text/plain" } }), "This file has no content."],
  ])("%s", async (_name, path, reply, expected) => {
    const { container } = panel({ [content(path)]: reply }, path);
    if (expected === "text") {
      await waitFor(() => expect(container.querySelector("pre")?.textContent).toHaveLength(2 * 1024 * 1024), { timeout: 10_000 });
    } else {
      // Megabytes pass through the decoder here; a busy machine needs longer than the default wait.
      expect(await screen.findByText(expected, undefined, { timeout: 10_000 })).toBeInTheDocument();
    }
  });

  it("shows an SVG as its source and decodes UTF-8 split across chunks", async () => {
    const bytes = new TextEncoder().encode("<svg>é</svg>");
    const reply = () =>
      new Response(
        new ReadableStream({
          start(controller) {
            controller.enqueue(bytes.slice(0, 6));
            controller.enqueue(bytes.slice(6));
            controller.close();
          },
        }),
        { headers: { "content-type": "image/svg+xml" } },
      );
    panel({ [content("logo.svg")]: reply }, "logo.svg");
    expect(await screen.findByText("<svg>é</svg>")).toBeInTheDocument();
  });

  it("drops a stale preview and revokes the object URLs it no longer shows", async () => {
    let release: () => void = () => undefined;
    const slow: FileReply = () =>
      new Promise((resolve) => (release = () => resolve(bytesReply(5, "image/png")() as Response)));
    const { unmount } = panel(
      {
        [content("a.png")]: slow,
        [content("b.png")]: bytesReply(5, "image/png"),
        [listing(".")]: { entries: [{ path: "b.png" }] },
      },
      "a.png",
    );
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    fireEvent.click(await screen.findByRole("button", { name: /b\.png/ }));
    expect(await screen.findByRole("img", { name: "b.png" })).toHaveAttribute("src", "blob:preview-1");
    await act(async () => release());
    expect(screen.getByRole("img", { name: "b.png" })).toHaveAttribute("src", "blob:preview-1");
    expect(revoked).toEqual([]);
    unmount();
    expect(revoked).toEqual(["blob:preview-1"]);
  });
});

describe("FilesPanel browsing", () => {
  it("lists folders, opens them, goes back, and keeps entries after a failed reload", async () => {
    const routes: Record<string, unknown> = {
      [listing(".")]: { entries: [{ path: "reports", kind: "directory" }, { path: "a.txt", sizeBytes: 2049 }] },
      [listing("reports")]: { entries: [] },
    };
    const { paths } = panel(routes);
    expect(await screen.findByText("All workspace files")).toBeInTheDocument();
    expect(screen.getByText("3 KB")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Back" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: /reports/ }));
    expect(await screen.findByText("Files created by this task will appear here.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Back" }));
    await screen.findByText("a.txt");
    routes[listing(".")] = new Error("Workspace offline.");
    fireEvent.click(screen.getByRole("button", { name: "Refresh files" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Workspace offline.");
    expect(screen.getByText("a.txt")).toBeInTheDocument();
    expect(paths.filter((path) => path.startsWith("/api/sessions/s1/files?"))).toHaveLength(4);
  });

  it("shows the save dialog's own message when it cannot open", async () => {
    const { native } = panel({ [content("a.txt")]: bytesReply(3, "text/plain") }, "a.txt");
    native.dialog.save.mockRejectedValueOnce("The save dialog could not open.");
    await screen.findByText("aaa");
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    await waitFor(() => expect(screen.getByRole("status")).toHaveTextContent(/^The save dialog could not open\.$/));
  });

  it("closes on Escape and clears the status when no destination is chosen", async () => {
    const { onClose } = panel({ [content("a.txt")]: bytesReply(3, "text/plain") }, "a.txt");
    await screen.findByText("aaa");
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    expect(screen.getByRole("status")).toHaveTextContent("Choose where to save…");
    await waitFor(() => expect(screen.queryByRole("status")).toBeNull());
    fireEvent.keyDown(screen.getByRole("complementary", { name: "Workspace files" }), { key: "Escape" });
    expect(onClose).toHaveBeenCalled();
  });
});
