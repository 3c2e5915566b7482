import { useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { cloudOrigin, loginSite } from "../cloud/origin";
import { clearDraft } from "../navigation/draft";
import { pageLinks } from "../navigation/deepLinks";
import { connectionFactory } from "./connections";
import { AuthContext } from "./context";
import { SessionController, type SessionDeps } from "./SessionController";
import type { AuthValue } from "./types";

interface Props {
  children?: ReactNode;
  /** Test seam: replaces the build's origin, login site, connection stores, deep links or clock. */
  deps?: Partial<SessionDeps>;
}

export function AuthProvider({ children, deps }: Props) {
  const [controller] = useState(
    () =>
      new SessionController({
        origin: cloudOrigin(),
        loginSite: loginSite(),
        connections: connectionFactory(),
        links: pageLinks,
        clearDraft,
        ...deps,
      }),
  );
  useEffect(() => {
    controller.mount();
    return () => controller.unmount();
  }, [controller]);
  const snapshot = useSyncExternalStore(controller.subscribe, controller.getSnapshot);
  const value = useMemo<AuthValue>(
    () => ({ ...snapshot, signIn: controller.signIn, signOut: controller.signOut, cancel: controller.cancel }),
    [snapshot, controller],
  );
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
