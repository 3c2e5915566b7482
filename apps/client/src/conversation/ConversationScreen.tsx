import type { CloudClient } from "../cloud/CloudClient";
import { PendingScreen } from "../ui/PendingScreen";

// Waiting for its screen: a placeholder with the inputs the shell hands over.
export function ConversationScreen(_props: { client: CloudClient; sessionId: string; onChanged: () => void }) {
  return <PendingScreen title="Conversation" />;
}
