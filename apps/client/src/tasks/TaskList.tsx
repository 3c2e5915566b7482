import type { CloudClient } from "../cloud/CloudClient";
import type { Jobs } from "./useJobs";
import { PendingScreen } from "../ui/PendingScreen";

// Waiting for its screen: a placeholder with the inputs the shell hands over.
export function TaskList({ library }: { jobs: Jobs; client: CloudClient; library: boolean }) {
  return <PendingScreen title={library ? "Your library" : "Your tasks"} />;
}
