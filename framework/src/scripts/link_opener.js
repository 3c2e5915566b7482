// Hands the links the user activates to the URL opener instead of navigating the page: the window
// never leaves the application's documents, so a link elsewhere opens outside, whichever button
// activated it. A middle click fires auxclick, not click.
(() => {
  const schemes = new Set(["http:", "https:", "mailto:", "tel:"]);
  const open = (event) => {
    if (event.defaultPrevented || event.metaKey || event.altKey) return;
    const link = event.target instanceof Element ? event.target.closest("a[href]") : null;
    if (!link) return;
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
  };
  window.addEventListener("click", (event) => {
    if (event.button === 0) open(event);
  });
  window.addEventListener("auxclick", (event) => {
    if (event.button === 1) open(event);
  });
})();
