// The screens other than the start screen load on first visit; once the page is idle they load
// ahead of time, so that moving to one stays instant.
import { lazy } from "react";

const loaders = {
  tasks: () => import("../tasks/TaskList"),
  conversation: () => import("../conversation/ConversationScreen"),
  scheduled: () => import("../schedules/ScheduledScreen"),
  customize: () => import("../customize/CustomizePage"),
  settings: () => import("../settings/SettingsScreen"),
  profile: () => import("../profiles/ProfilePage"),
  billing: () => import("../billing/BillingRoute"),
};

export const TaskList = lazy(() => loaders.tasks().then((module) => ({ default: module.TaskList })));
export const ConversationScreen = lazy(() => loaders.conversation().then((module) => ({ default: module.ConversationScreen })));
export const ScheduledScreen = lazy(() => loaders.scheduled().then((module) => ({ default: module.ScheduledScreen })));
export const CustomizePage = lazy(() => loaders.customize().then((module) => ({ default: module.CustomizePage })));
export const SettingsScreen = lazy(() => loaders.settings().then((module) => ({ default: module.SettingsScreen })));
export const ProfilePage = lazy(() => loaders.profile().then((module) => ({ default: module.ProfilePage })));
export const BillingRoute = lazy(() => loaders.billing().then((module) => ({ default: module.BillingRoute })));

/** Loads every screen's module; a load that fails is tried again on the screen's first visit. */
export async function prefetchScreens(): Promise<void> {
  await Promise.all(Object.values(loaders).map((load) => load().catch(() => undefined)));
}

type IdleWindow = Window & { requestIdleCallback?: (callback: () => void) => number; cancelIdleCallback?: (id: number) => void };

/** Runs the callback once the page has nothing else to do; returns its cancellation. */
export function whenIdle(callback: () => void, timeoutMs = 1_000): () => void {
  const idle = window as IdleWindow;
  if (idle.requestIdleCallback && idle.cancelIdleCallback) {
    const id = idle.requestIdleCallback(callback);
    return () => idle.cancelIdleCallback?.(id);
  }
  const timer = setTimeout(callback, timeoutMs);
  return () => clearTimeout(timer);
}
