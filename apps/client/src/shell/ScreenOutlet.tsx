import { Suspense, type ReactNode } from "react";
import { useAuth } from "../auth/useAuth";
import type { CloudClient } from "../cloud/CloudClient";
import { loginSite } from "../cloud/origin";
import type { Route } from "../navigation/route";
import { HomeScreen } from "../tasks/HomeScreen";
import type { Jobs } from "../tasks/useJobs";
import type { Theme } from "../ui/theme";
import { BillingRoute, ConversationScreen, CustomizePage, ProfilePage, ScheduledScreen, SettingsScreen, TaskList } from "./screens";
import { SignInState } from "./SignInState";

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

/** The screen of the route; nothing shows while a screen's module is still loading. */
export function ScreenOutlet(props: Props) {
  const { client } = useAuth();
  return <Suspense fallback={null}>{screenOf(props, client)}</Suspense>;
}

/** Screens with cloud data need a signed-in client. */
function screenOf({ route, jobs, theme, onTheme }: Props, client: CloudClient | null): ReactNode {
  if (route.kind === "home") return <HomeScreen />;
  if (route.kind === "settings") return <SettingsScreen theme={theme} change={onTheme} />;
  if (!client) return <SignInState />;
  switch (route.kind) {
    case "profile":
      return <ProfilePage key={route.profile} client={client} kind={route.profile ?? "business"} />;
    case "billing":
      return <BillingRoute plansUrl={plansUrl()} />;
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
