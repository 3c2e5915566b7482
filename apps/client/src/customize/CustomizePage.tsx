import type { CustomizeTab } from "../shell/route";
import { PendingScreen } from "../ui/PendingScreen";

// Waiting for its screen: a placeholder with the inputs the shell hands over.
export function CustomizePage(_props: { tab: CustomizeTab }) {
  return <PendingScreen title="Customize" />;
}
