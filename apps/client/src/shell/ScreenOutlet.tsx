import { useAuth } from "../auth/useAuth";
import { BillingProvider } from "../billing/BillingProvider";
import { BillingScreen } from "../billing/BillingScreen";
import { loginSite } from "../cloud/origin";
import { ConversationScreen } from "../conversation/ConversationScreen";
import { CustomizePage } from "../customize/CustomizePage";
import { ProfilePage } from "../profiles/ProfilePage";
import { ScheduledScreen } from "../schedules/ScheduledScreen";
import { SettingsScreen } from "../settings/SettingsScreen";
import { HomeScreen } from "../tasks/HomeScreen";
import { TaskList } from "../tasks/TaskList";
import type { Jobs } from "../tasks/useJobs";
import type { Route } from "../navigation/route";
import { SignInState } from "./SignInState";
import type { Theme } from "../ui/theme";

interface Props {
  route: Route;
  jobs: Jobs;
  theme: Theme;
  onTheme: (theme: Theme) => void;
}

function plansUrl(): string {
  try {
    return new URL("/pricing", loginSite()).href;
  } catch {
    return "";
  }
}

/** The screen of the route; screens with cloud data need a signed-in client. */
export function ScreenOutlet({ route, jobs, theme, onTheme }: Props) {
  const { client } = useAuth();
  if (route.kind === "home") return <HomeScreen />;
  if (route.kind === "settings") return <SettingsScreen theme={theme} change={onTheme} />;
  if (!client) return <SignInState />;
  switch (route.kind) {
    case "profile":
      return <ProfilePage key={route.profile} client={client} kind={route.profile ?? "business"} />;
    case "billing":
      return (
        <BillingProvider authenticated plansUrl={plansUrl()}>
          <BillingScreen />
        </BillingProvider>
      );
    case "scheduled":
      return <ScheduledScreen key={route.id ?? "schedule-list"} client={client} id={route.id} />;
    case "customize":
      return <CustomizePage tab={route.tab ?? "skills"} client={client} />;
    case "conversation":
      return (
        <ConversationScreen key={route.id} client={client} sessionId={route.id ?? ""} onChanged={jobs.reload} />
      );
    case "tasks":
    case "library":
      return <TaskList key={route.kind} jobs={jobs} client={client} library={route.kind === "library"} />;
  }
}
