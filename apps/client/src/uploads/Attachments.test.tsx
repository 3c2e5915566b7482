import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush } from "../auth/testing";
import { CloudClient } from "../cloud/CloudClient";
import { Attachments } from "./Attachments";
import type { AttachmentDescriptor, Progress } from "./uploadAttachment";

interface Upload {
  file: File;
  signal: AbortSignal;
  progress: Progress;
  resolve: (descriptor: AttachmentDescriptor) => void;
  reject: (error: unknown) => void;
}
const uploads = vi.hoisted(() => ({ started: [] as Upload[] }));
vi.mock("./uploadAttachment", () => ({
  uploadAttachment: (_client: unknown, file: File, signal: AbortSignal, progress: Progress) =>
    new Promise((resolve, reject) => uploads.started.push({ file, signal, progress, resolve, reject })),
}));

const descriptor = (name: string): AttachmentDescriptor => ({ uploadId: `up_${name}`, name, mediaType: "", sizeBytes: 1 });
const files = (...names: string[]) => names.map((name) => new File(["x"], name));

function setup() {
  const onBusy = vi.fn();
  const onChange = vi.fn();
  const view = render(
    <Attachments client={new CloudClient("http://127.0.0.1:8787", "t", vi.fn())} disabled={false} onBusy={onBusy} onChange={onChange} />,
  );
  const choose = async (chosen: File[]) => {
    fireEvent.change(screen.getByTestId("attachment-input"), { target: { files: chosen } });
    await act(() => flush());
  };
  return { onBusy, onChange, choose, view };
}

beforeEach(() => {
  uploads.started = [];
});

describe("Attachments", () => {
  it("uploads one file after another, shows progress and reports the finished descriptors", async () => {
    const { onBusy, onChange, choose } = setup();
    expect(screen.getByRole("button", { name: "Attach files" })).toHaveAttribute("title", "Attach up to 8 files, 2 GB each");
    await choose(files("a.txt", "b.txt"));
    expect(uploads.started.map((u) => u.file.name)).toEqual(["a.txt"]);
    expect(screen.getAllByText("Uploading…")).toHaveLength(2);
    expect(onBusy).toHaveBeenLastCalledWith(true);
    expect(screen.getByRole("button", { name: "Attach files" })).toBeDisabled();

    act(() => uploads.started[0].progress(42));
    expect(screen.getByText("42%")).toBeInTheDocument();
    uploads.started[0].resolve(descriptor("a.txt"));
    await act(() => flush());
    expect(screen.getByText("Ready")).toBeInTheDocument();
    expect(uploads.started.map((u) => u.file.name)).toEqual(["a.txt", "b.txt"]);
    expect(onChange).toHaveBeenLastCalledWith([descriptor("a.txt")]);

    uploads.started[1].reject(new Error("Storage is full."));
    await act(() => flush());
    expect(screen.getByText("Storage is full.")).toBeInTheDocument();
    expect(onBusy).toHaveBeenLastCalledWith(false);
    expect(onChange).toHaveBeenLastCalledWith([descriptor("a.txt")]);
  });

  it("counts failed uploads toward the 8 until they are removed", async () => {
    const { choose } = setup();
    await choose(files("1", "2", "3", "4", "5", "6"));
    for (let i = 0; i < 6; i++) {
      uploads.started[i].reject("lost");
      await act(() => flush());
    }
    expect(screen.getAllByText("Upload failed.")).toHaveLength(6);
    await choose(files("7", "8", "9"));
    expect(screen.getByText("You can attach up to 8 files.")).toBeInTheDocument();
    expect(screen.getAllByRole("listitem")).toHaveLength(6);
    fireEvent.click(screen.getByRole("button", { name: "Remove 1" }));
    await choose(files("7", "8", "9"));
    expect(screen.getAllByRole("listitem")).toHaveLength(8);
    expect(screen.queryByText("You can attach up to 8 files.")).toBeNull();
  });

  it.each([
    ["an empty file", () => new File([], "empty.txt")],
    ["a file above 2 GiB", () => Object.defineProperty(new File(["x"], "huge.bin"), "size", { value: 2_147_483_649 })],
  ])("refuses %s and adds nothing", async (_what, make) => {
    const file = make();
    const { choose } = setup();
    await choose([new File(["ok"], "ok.txt"), file]);
    expect(screen.getByRole("alert")).toHaveTextContent("Choose non-empty files of up to 2 GB each.");
    expect(uploads.started).toHaveLength(0);
  });

  it("removing a file aborts its upload and goes on with the next; unmounting aborts the rest", async () => {
    const { choose, view } = setup();
    await choose(files("a", "b"));
    fireEvent.click(screen.getByRole("button", { name: "Remove a" }));
    expect(uploads.started[0].signal.aborted).toBe(true);
    uploads.started[0].reject(new Error("aborted"));
    await act(() => flush());
    expect(screen.queryByText("aborted")).toBeNull();
    expect(uploads.started.map((u) => u.file.name)).toEqual(["a", "b"]);
    view.unmount();
    expect(uploads.started[1].signal.aborted).toBe(true);
  });
});
