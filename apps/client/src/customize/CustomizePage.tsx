import type { CloudClient } from "../cloud/CloudClient";
import type { CustomizeTab } from "../navigation/route";
import { PageFrame, PageHeading } from "../ui/Page";
import { AgentSubscriptions } from "./AgentSubscriptions";
import { ConnectorsTab } from "./ConnectorsTab";
import styles from "./CustomizePage.module.css";
import { SkillLibrary } from "./SkillLibrary";

const TABS: Array<[CustomizeTab, string]> = [
  ["skills", "Skills"],
  ["connectors", "Connectors"],
  ["agents", "Agent subscriptions"],
];

/** Agents, skills and connected systems of the workspace, one tab at a time. */
export function CustomizePage({ tab, client }: { tab: CustomizeTab; client: CloudClient }) {
  return (
    <PageFrame>
      <PageHeading
        eyebrow="YOUR WORKSPACE"
        title="Customize"
        titleSpace={10}
        line="Choose your agents, the skills they can use, and the systems they can access."
      />
      <nav className={styles.tabs} aria-label="Customize">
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
    </PageFrame>
  );
}
