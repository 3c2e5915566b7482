import { afterEach, describe, expect, it, vi } from "vitest";
import { act, renderHook } from "@testing-library/react";
import { readTheme, THEME_KEY, useTheme } from "./theme";

function systemPrefersDark(dark: boolean) {
  window.matchMedia = vi.fn((query: string) => ({ matches: dark && query.includes("dark") }) as MediaQueryList);
}

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
  delete document.documentElement.dataset.theme;
});

describe("readTheme", () => {
  it.each([
    [null, false, "light"],
    [null, true, "dark"],
    ["light", true, "light"],
    ["dark", false, "dark"],
    ["Dark", false, "light"],
    ["blue", false, "light"],
  ])("stored %s with a dark system %s reads %s", (stored, dark, expected) => {
    if (stored !== null) localStorage.setItem(THEME_KEY, stored);
    systemPrefersDark(dark);
    expect(readTheme()).toBe(expected);
  });

  it("falls back to the system when storage is blocked", () => {
    systemPrefersDark(true);
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("blocked");
    });
    expect(readTheme()).toBe("dark");
  });
});

describe("useTheme", () => {
  it("applies, stores and reports a change", () => {
    systemPrefersDark(false);
    const { result } = renderHook(() => useTheme());
    expect(result.current.theme).toBe("light");
    act(() => result.current.change("dark"));
    expect(result.current.theme).toBe("dark");
    expect(document.documentElement.dataset.theme).toBe("dark");
    expect(localStorage.getItem(THEME_KEY)).toBe("dark");
  });

  it("still changes the page when storage refuses the write", () => {
    systemPrefersDark(false);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    const { result } = renderHook(() => useTheme());
    act(() => result.current.change("dark"));
    expect(result.current.theme).toBe("dark");
    expect(document.documentElement.dataset.theme).toBe("dark");
  });
});
