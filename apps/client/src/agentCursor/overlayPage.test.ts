// The overlay page's press hook, loaded as the window loads it: the markup, then the script file.
import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const publicDir = resolve(__dirname, "../../public");
const html = readFileSync(resolve(publicDir, "agent-cursor.html"), "utf8");
const script = readFileSync(resolve(publicDir, "agent-cursor.js"), "utf8");

declare global {
  interface Window {
    __agentCursor?: { press(): void };
  }
}

function loadPage(options: { animate?: (ring: HTMLElement) => Partial<Animation> } = {}) {
  const parsed = new DOMParser().parseFromString(html, "text/html");
  parsed.querySelectorAll("script").forEach((element) => element.remove());
  document.body.innerHTML = parsed.body.innerHTML;
  const proto = HTMLElement.prototype as unknown as { animate?: unknown };
  if (options.animate) {
    const make = options.animate;
    proto.animate = function (this: HTMLElement) {
      return make(this);
    };
  } else {
    delete proto.animate;
  }
  new Function(script)();
}

const rings = () => document.querySelectorAll("#cursor > .ripple").length;
const arrowTransform = () => (document.getElementById("arrow") as unknown as SVGElement).style.transform;

describe("agent cursor page", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    vi.useRealTimers();
    delete (HTMLElement.prototype as unknown as { animate?: unknown }).animate;
    delete window.__agentCursor;
  });

  it("holds no inline script and one nonce-carrying style element", () => {
    const parsed = new DOMParser().parseFromString(html, "text/html");
    const scripts = [...parsed.querySelectorAll("script")];
    expect(scripts.map((element) => element.getAttribute("src"))).toEqual(["/agent-cursor.js"]);
    expect(scripts[0].textContent).toBe("");
    const styles = parsed.querySelectorAll("style");
    expect(styles).toHaveLength(1);
    expect(styles[0].getAttribute("nonce")).toBe("__FRAMEWORK_STYLE_NONCE__");
    expect(parsed.title).toBe("Corvanta agent pointer");
    expect(parsed.getElementById("label")?.textContent).toBe("Corvanta");
    expect(parsed.getElementById("cursor")?.getAttribute("aria-hidden")).toBe("true");
    expect(parsed.querySelector("#arrow polygon")?.getAttribute("points")).toBe(
      "2,2 2,24 8,18.5 12,28 16,26.2 12,17.5 20,17.5",
    );
  });

  it("removes a ring after 700 ms when elements cannot animate", () => {
    loadPage();
    window.__agentCursor!.press();
    expect(rings()).toBe(1);
    vi.advanceTimersByTime(699);
    expect(rings()).toBe(1);
    vi.advanceTimersByTime(1);
    expect(rings()).toBe(0);
  });

  it("removes a ring after 700 ms when its animation never finishes", () => {
    loadPage({ animate: () => ({}) });
    window.__agentCursor!.press();
    vi.advanceTimersByTime(700);
    expect(rings()).toBe(0);
  });

  it("removes a ring as soon as its animation finishes or is cancelled", () => {
    for (const ending of ["onfinish", "oncancel"] as const) {
      const animations: Partial<Animation>[] = [];
      loadPage({
        animate: () => {
          const animation: Partial<Animation> = {};
          animations.push(animation);
          return animation;
        },
      });
      window.__agentCursor!.press();
      vi.advanceTimersByTime(480);
      const handler = animations[0][ending] as unknown as () => void;
      handler();
      expect(rings(), ending).toBe(0);
      vi.advanceTimersByTime(220);
      expect(rings(), ending).toBe(0);
    }
  });

  it("gives each of two close presses its own ring and lets the first return end the shrink", () => {
    loadPage();
    window.__agentCursor!.press();
    expect(arrowTransform()).toBe("scale(.82)");
    vi.advanceTimersByTime(100);
    window.__agentCursor!.press();
    expect(rings()).toBe(2);
    vi.advanceTimersByTime(20);
    expect(arrowTransform()).toBe("scale(1)");
    vi.advanceTimersByTime(580);
    expect(rings()).toBe(1);
    vi.advanceTimersByTime(100);
    expect(rings()).toBe(0);
    expect(arrowTransform()).toBe("scale(1)");
  });

  it("plays the pulse without an arrow or a container", () => {
    for (const missing of ["arrow", "cursor"]) {
      const parsed = new DOMParser().parseFromString(html, "text/html");
      parsed.getElementById(missing)?.remove();
      document.body.innerHTML = parsed.body.innerHTML;
      new Function(script)();
      expect(() => window.__agentCursor!.press(), missing).not.toThrow();
      vi.advanceTimersByTime(700);
      expect(document.querySelectorAll(".ripple"), missing).toHaveLength(0);
    }
  });
});
