// Deep links reach the page through one router: each URL goes to the first handler that takes it,
// in the order the handlers were added (the computer pairing link before the sign-in callback).

export type LinkHandler = (url: string) => boolean;

interface Entry {
  take: LinkHandler;
  /** Also offered the URLs the application was opened with. */
  launch: boolean;
}

const service = () => import("../platform/deepLink");

export class DeepLinkRouter {
  private readonly entries: Entry[] = [];

  /** Adds a handler after the ones already there; returns its removal. */
  add(take: LinkHandler, options: { launch?: boolean } = {}): () => void {
    const entry: Entry = { take, launch: options.launch ?? false };
    this.entries.push(entry);
    return () => {
      const index = this.entries.indexOf(entry);
      if (index >= 0) this.entries.splice(index, 1);
    };
  }

  readonly dispatch = (urls: readonly string[]): void => {
    for (const url of urls) this.entries.some((entry) => entry.take(url));
  };

  /** Delivers the links that arrive from now on; resolves to the function that stops it. */
  async listen(): Promise<() => void> {
    return (await service()).onOpenUrl(this.dispatch);
  }

  /** The URLs the application was opened with, each already offered to the launch handlers. */
  async launch(): Promise<string[]> {
    const urls = (await (await service()).getCurrent()) ?? [];
    for (const url of urls) this.entries.some((entry) => entry.launch && entry.take(url));
    return urls;
  }
}

/** The page's one router; the start-up adds the computer pairing link, the session its callback. */
export const pageLinks = new DeepLinkRouter();
