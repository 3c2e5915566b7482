import { createRoot } from "react-dom/client";
import "./styles.css";
import { AuthProvider } from "./auth/AuthProvider";
import { installConnectionFactory } from "./auth/connections";
import { cloudOrigin } from "./cloud/origin";
import { connectionStores } from "./connections/factory";
import { AppShell } from "./shell/AppShell";
import { ErrorBoundary } from "./shell/ErrorBoundary";
import { applyTheme, readTheme } from "./shell/theme";

// Before the first render, so the page never paints in the wrong theme.
applyTheme(readTheme());
installConnectionFactory(connectionStores);

const root = document.getElementById("root")!;
let configured = true;
try {
  cloudOrigin();
} catch (error) {
  configured = false;
  root.textContent = error instanceof Error ? error.message : String(error);
}

if (configured) {
  createRoot(root).render(
    <ErrorBoundary>
      <AuthProvider>
        <AppShell />
      </AuthProvider>
    </ErrorBoundary>,
  );
}
