import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { Modal } from "./Modal";

function dialog(escapeCloses: boolean, onClose = vi.fn()) {
  const view = render(
    <Modal title="Archive schedule?" escapeCloses={escapeCloses} onClose={onClose}>
      <button type="button">First</button>
      <input aria-label="Wanted" data-autofocus />
    </Modal>,
  );
  return { ...view, onClose, element: screen.getByRole("dialog", { name: "Archive schedule?" }) as HTMLDialogElement };
}

describe("Modal", () => {
  it("opens as a modal dialog with the focus on the marked control", () => {
    const { element } = dialog(true);
    expect(element.open).toBe(true);
    expect(screen.getByRole("textbox", { name: "Wanted" })).toHaveFocus();
  });

  it("starts on the dialog itself when asked, so Enter confirms nothing", () => {
    render(
      <Modal title="Archive schedule?" focusDialog onClose={vi.fn()}>
        <button type="button">Confirm archive</button>
      </Modal>,
    );
    expect(screen.getByRole("dialog", { name: "Archive schedule?" })).toHaveFocus();
  });

  it.each([
    [true, 1],
    [false, 0],
  ])("closes on Escape wherever the focus is only while it may (%s)", (escapeCloses, closes) => {
    const { onClose } = dialog(escapeCloses);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(closes);
  });

  it.each([
    [true, 1, false],
    [false, 0, true],
  ])("follows its own rule when the engine closes it (may close: %s)", (escapeCloses, closes, stillOpen) => {
    const { element, onClose } = dialog(escapeCloses);
    element.close();
    expect(onClose).toHaveBeenCalledTimes(closes);
    if (stillOpen) expect(element.open).toBe(true);
  });

  it("closes as it leaves the page, without asking the page to close it", () => {
    const { element, onClose, unmount } = dialog(true);
    unmount();
    expect(element.open).toBe(false);
    expect(onClose).not.toHaveBeenCalled();
  });
});
