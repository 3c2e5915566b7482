import { useEffect, useState } from "react";

// A plain frame until the workspace shell lands: it proves the command channel and events work.
export function App() {
  const [version, setVersion] = useState<string>("");
  const [events, setEvents] = useState(0);
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let cancelled = false;
    void (async () => {
      const core = await import("./platform/core");
      core.invoke<string>("plugin:app|version").then((v) => !cancelled && setVersion(v), () => undefined);
      const stop = await core.listen("app.ping", () => setEvents((n) => n + 1)).catch(() => undefined);
      if (cancelled) stop?.();
      else unlisten = stop;
    })();
    return () => {
      cancelled = true;
      unlisten?.();
    };
  }, []);
  return (
    <main className="frame">
      <img src="/corvanta-mark.svg" alt="" width={48} height={48} />
      <h1>Corvanta</h1>
      <p data-testid="version">{version}</p>
      <p data-testid="events">{events}</p>
    </main>
  );
}
