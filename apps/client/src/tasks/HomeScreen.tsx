import { PendingScreen } from "../ui/PendingScreen";

// Waiting for its screen: a placeholder with the inputs the shell hands over.
export function HomeScreen() {
  return <PendingScreen title="What can I grow for you?" />;
}
