import { createRoot } from "react-dom/client";
import "./styles.css";
import { AuthProvider } from "./auth/AuthProvider";
import { installConnectionFactory } from "./auth/connections";
import { cloudOrigin } from "./cloud/origin";
import { ComputerLinks } from "./connections/computerLinks";
import { connectionStores } from "./connections/factory";
import { pageLinks } from "./navigation/deepLinks";
import { AppShell } from "./shell/AppShell";
import { ErrorBoundary } from "./shell/ErrorBoundary";
import { applyTheme, readTheme } from "./ui/theme";

// Before the first render, so the page never paints in the wrong theme.
applyTheme(readTheme());
// A computer pairing link goes to My Computer before anything else sees it.
const computerLinks = new ComputerLinks();
pageLinks.add(computerLinks.take, { launch: true });
installConnectionFactory(connectionStores(computerLinks));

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
