import { PendingScreen } from "../ui/PendingScreen";

// Waiting for its screen: a placeholder with the inputs the shell hands over.
export function ScheduledScreen(_props: { id?: string }) {
  return <PendingScreen title="Scheduled" />;
}
