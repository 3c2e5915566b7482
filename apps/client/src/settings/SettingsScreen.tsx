import { LogOut, User } from "lucide-react";
import { useAuth } from "../auth/useAuth";
import type { Theme } from "../ui/theme";
import { SettingRow } from "./SettingRow";
import { ThemeChoice } from "./ThemeChoice";
import "../ui/page.css";
import "./settings.css";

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
    <section className="screen page-frame settings-screen">
      <header>
        <p className="eyebrow">MAKE YOURSELF AT HOME</p>
        <h1 className="page-title">Your workspace</h1>
        <p className="muted">A little more you.</p>
      </header>
      <section className="page-card" aria-labelledby="settings-appearance">
        <h2 id="settings-appearance">Appearance</h2>
        <p className="muted">Choose the way your workspace feels. Saved on this device.</p>
        <div className="theme-choices">
          {THEMES.map((option) => (
            <ThemeChoice key={option} theme={option} current={option === theme} onChoose={() => change(option)} />
          ))}
        </div>
      </section>
      <section className="page-card" aria-labelledby="settings-account">
        <h2 id="settings-account">Account</h2>
        <div className="settings-account">
          <span className="settings-avatar" aria-hidden="true">
            <User size={18} />
          </span>
          <span className="settings-account-text">
            <strong>{account?.name || "Your Corvanta account"}</strong>
            <small className="muted">{account?.email || "Sign in with the account you use on the web."}</small>
          </span>
          {session ? (
            <button type="button" className="text-button" disabled={busy} onClick={signOut}>
              <LogOut aria-hidden="true" size={15} />
              Sign out of this device
            </button>
          ) : (
            <button type="button" className="primary-button" disabled={busy} onClick={signIn}>
              Continue with Corvanta
            </button>
          )}
        </div>
      </section>
      {client ? (
        <section className="page-card" aria-labelledby="settings-personalization">
          <h2 id="settings-personalization">Personalization &amp; usage</h2>
          <div className="setting-rows">
            <SettingRow title="Business Profile" line="Your offering, audience, goals, and brand voice." href="/settings/business-profile" />
            <SettingRow title="About You" line="How you like to work and communicate." href="/settings/about-you" />
            <SettingRow title="Usage & Billing" line="Your plan, remaining credits, and usage." href="/settings/billing" />
          </div>
        </section>
      ) : null}
      <section className="page-card" aria-labelledby="settings-moving">
        <h2 id="settings-moving">Made for work that keeps moving</h2>
        <p className="muted">
          Your tasks run in the cloud, even when this app is closed. Reopen a conversation to catch up.
        </p>
        <small className="muted">Corvanta · Desktop &amp; mobile preview · 0.1.0</small>
      </section>
    </section>
  );
}
