import { describe, expect, it, vi } from "vitest";
import { REFRESH_EVENT, useRouter } from "./router";

describe("useRouter", () => {
  it("pushes paths as hash routes and announces refreshes", () => {
    const router = useRouter();
    expect(useRouter()).toBe(router);
    router.push("/scheduled");
    expect(window.location.hash).toBe("#/scheduled");
    const heard = vi.fn();
    window.addEventListener(REFRESH_EVENT, heard);
    router.refresh();
    window.removeEventListener(REFRESH_EVENT, heard);
    expect(heard).toHaveBeenCalledTimes(1);
  });
});
