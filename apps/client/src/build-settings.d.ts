// The build profile of config/build-settings.json, baked in by Vite.
declare const __BUILD_SETTINGS__: {
  readonly cloudOrigin: string;
  readonly stagingOrigin: string;
  readonly loginSite: string;
  readonly trustedCoordinatorOrigins: readonly string[];
  readonly uploadHostName: string;
  readonly uploadHostDomain: string;
  readonly subscriptionSignInDomains: readonly string[];
  /** The sign-in domains of each subscription provider ("codex", "claude"). */
  readonly subscriptionProviderSignInDomains: Readonly<Record<string, readonly string[]>>;
  readonly trustedTestRoots: readonly string[];
};
