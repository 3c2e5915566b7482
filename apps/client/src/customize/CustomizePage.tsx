import type { CloudClient } from "../cloud/CloudClient";
import type { CustomizeTab } from "../navigation/route";
import { AgentSubscriptions } from "./AgentSubscriptions";
import { ConnectorsTab } from "./ConnectorsTab";
import { SkillLibrary } from "./SkillLibrary";
import "../ui/page.css";
import "./customize.css";

const TABS: Array<[CustomizeTab, string]> = [
  ["skills", "Skills"],
  ["connectors", "Connectors"],
  ["agents", "Agent subscriptions"],
];

/** Agents, skills and connected systems of the workspace, one tab at a time. */
export function CustomizePage({ tab, client }: { tab: CustomizeTab; client: CloudClient }) {
  return (
    <section className="screen page-frame customize-page">
      <header>
        <p className="eyebrow">YOUR WORKSPACE</p>
        <h1 className="page-title">Customize</h1>
        <p className="muted">Choose your agents, the skills they can use, and the systems they can access.</p>
      </header>
      <nav className="customize-tabs" aria-label="Customize">
        {TABS.map(([id, label]) => (
          <a key={id} href={`#/customize/${id}`} aria-current={id === tab ? "page" : undefined}>
            {label}
          </a>
        ))}
      </nav>
      {tab === "skills" ? (
        <SkillLibrary client={client} />
      ) : tab === "connectors" ? (
        <ConnectorsTab client={client} />
      ) : (
        <AgentSubscriptions client={client} />
      )}
    </section>
  );
}
