import { navigate } from "../route";

export const REFRESH_EVENT = "workspace-refresh";

export interface Router {
  push: (path: string) => void;
  refresh: () => void;
}

const ROUTER: Router = {
  push: (path) => navigate(path.startsWith("/") ? path.slice(1) : path),
  refresh: () => window.dispatchEvent(new Event(REFRESH_EVENT)),
};

/** The navigation of screens written against a path router; always the same object. */
export function useRouter(): Router {
  return ROUTER;
}
