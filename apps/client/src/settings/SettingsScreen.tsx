import { LogOut, User } from "lucide-react";
import { useAuth } from "../auth/useAuth";
import { Button } from "../ui/Button";
import { PageFrame, PageHeading } from "../ui/Page";
import { PageCard } from "../ui/PageCard";
import text from "../ui/text.module.css";
import type { Theme } from "../ui/theme";
import { SettingRow } from "./SettingRow";
import styles from "./SettingsScreen.module.css";
import { ThemeChoice } from "./ThemeChoice";

interface Props {
  theme: Theme;
  change: (theme: Theme) => void;
}

const THEMES: Theme[] = ["light", "dark"];

/** Appearance, the account and the ways to the profile and billing screens. */
export function SettingsScreen({ theme, change }: Props) {
  const { session, client, busy, signIn, signOut } = useAuth();
  const account = session?.account;
  return (
    <PageFrame data-testid="settings-screen">
      <PageHeading eyebrow="MAKE YOURSELF AT HOME" title="Your workspace" line="A little more you." titleSpace={10} />
      <PageCard className={styles.section} aria-labelledby="settings-appearance">
        <h2 id="settings-appearance">Appearance</h2>
        <p className={text.muted}>Choose the way your workspace feels. Saved on this device.</p>
        <div className={styles.choices}>
          {THEMES.map((option) => (
            <ThemeChoice key={option} theme={option} current={option === theme} onChoose={() => change(option)} />
          ))}
        </div>
      </PageCard>
      <PageCard className={styles.section} aria-labelledby="settings-account">
        <h2 id="settings-account">Account</h2>
        <div className={styles.account}>
          <span className={styles.avatar} aria-hidden="true">
            <User size={18} />
          </span>
          <span className={styles.accountText}>
            <strong>{account?.name || "Your Corvanta account"}</strong>
            <small className={text.muted}>{account?.email || "Sign in with the account you use on the web."}</small>
          </span>
          {session ? (
            <Button disabled={busy} onClick={signOut}>
              <LogOut aria-hidden="true" size={15} />
              Sign out of this device
            </Button>
          ) : (
            <Button variant="primary" disabled={busy} onClick={signIn}>
              Continue with Corvanta
            </Button>
          )}
        </div>
      </PageCard>
      {client ? (
        <PageCard className={styles.section} aria-labelledby="settings-personalization">
          <h2 id="settings-personalization">Personalization &amp; usage</h2>
          <div className={styles.rows}>
            <SettingRow title="Business Profile" line="Your offering, audience, goals, and brand voice." href="/settings/business-profile" />
            <SettingRow title="About You" line="How you like to work and communicate." href="/settings/about-you" />
            <SettingRow title="Usage & Billing" line="Your plan, remaining credits, and usage." href="/settings/billing" />
          </div>
        </PageCard>
      ) : null}
      <PageCard className={styles.section} aria-labelledby="settings-moving">
        <h2 id="settings-moving">Made for work that keeps moving</h2>
        <p className={text.muted}>
          Your tasks run in the cloud, even when this app is closed. Reopen a conversation to catch up.
        </p>
        <small className={text.muted}>Corvanta · Desktop &amp; mobile preview · 0.1.0</small>
      </PageCard>
    </PageFrame>
  );
}
