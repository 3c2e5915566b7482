import type { Theme } from "../shell/theme";
import { PendingScreen } from "../ui/PendingScreen";

// Waiting for its screen: a placeholder with the inputs the shell hands over.
export function SettingsScreen(_props: { theme: Theme; change: (theme: Theme) => void }) {
  return <PendingScreen title="Your workspace" />;
}
