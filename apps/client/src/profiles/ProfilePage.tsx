import type { ProfileKind } from "../shell/route";
import { PendingScreen } from "../ui/PendingScreen";

// Waiting for its screen: a placeholder with the inputs the shell hands over.
export function ProfilePage({ kind }: { kind: ProfileKind }) {
  return <PendingScreen title={kind === "business" ? "Business Profile" : "About You"} />;
}
