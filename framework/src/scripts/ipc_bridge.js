// The framework's bridge, injected before any page script. It is filed under a registered symbol
// rather than a plain global; the page's platform modules are its only intended users.
(() => {
  const key = Symbol.for("framework.ipc");
  if (window[key]) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.framework;
  // The framework's library in the web process leaves its call here for the application's own
  // documents; it carries the commands it lists, answering bytes without turning them into text.
  // Taken away before any page script can see it.
  const extensionKey = Symbol.for("framework.ipc.extension");
  const extension = window[extensionKey];
  if (extension) delete window[extensionKey];
  const carried = new Set(extension ? extension.commands : []);
  const callbacks = new Map();
  // Over the channel, answers of bytes arrive as base64 text.
  const decodeBytes = (text) => {
    if (typeof Uint8Array.fromBase64 === "function") return Uint8Array.fromBase64(text);
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
    return bytes;
  };
  let next = 1;
  const bridge = Object.freeze({
    invoke(cmd, args) {
      const name = String(cmd);
      const value = args === undefined ? {} : args;
      if (carried.has(name)) return new Promise((resolve, reject) => extension.call(name, JSON.stringify(value), resolve, reject));
      if (!handler) return Promise.reject("The native bridge is not available.");
      return handler.postMessage({ cmd: name, args: value }).then((answer) =>
        answer && answer.ok ? (answer.bytes === true ? decodeBytes(answer.value) : answer.value) : Promise.reject(answer ? answer.error : "No answer."),
      );
    },
    register(callback) {
      const id = next++;
      callbacks.set(id, callback);
      return id;
    },
    unregister(id) {
      callbacks.delete(id);
    },
    // Called by native code with a JSON text, never with script text.
    dispatch(id, text) {
      const callback = callbacks.get(id);
      if (callback) callback(JSON.parse(text));
    },
  });
  Object.defineProperty(window, key, { value: bridge, enumerable: false, configurable: false, writable: false });
})();
