// Hands qualifying link clicks to the URL opener instead of navigating the page.
(() => {
  const schemes = new Set(["http:", "https:", "mailto:", "tel:"]);
  window.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link) return;
    const modified = event.ctrlKey || event.shiftKey;
    if (!modified && link.target !== "_blank") return;
    let url;
    try {
      url = new URL(link.href, document.baseURI);
    } catch {
      return;
    }
    if (!schemes.has(url.protocol)) return;
    event.preventDefault();
    const bridge = window[Symbol.for("framework.ipc")];
    if (bridge) bridge.invoke("plugin:opener|open_url", { url: url.href }).catch(() => undefined);
  });
})();
