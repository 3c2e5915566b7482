import { useEffect, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { asRecord, asText } from "../cloud/readers";
import { useApi } from "../cloud/useApi";
import { Button } from "../ui/Button";
import { Field, FieldGroup } from "../ui/Field";
import { Select } from "../ui/Select";
import text from "../ui/text.module.css";
import type { GithubTrigger } from "./records";
import { RuleEditor } from "./RuleEditor";

interface Repository {
  connectorId: string;
  fullName: string;
}

type Repositories = { state: "loading" } | { state: "failed" } | { state: "loaded"; list: Repository[] };

const keyOf = (connectorId: string, fullName: string) => `${connectorId}:${fullName}`;

function useRepositories(client: CloudClient): Repositories {
  const api = useApi(client);
  const [repositories, setRepositories] = useState<Repositories>({ state: "loading" });
  useEffect(() => {
    const controller = new AbortController();
    api("/connectors/github/repos", undefined, { signal: controller.signal }).then(
      (reply) => {
        const found = asRecord(reply).repositories;
        const list = (Array.isArray(found) ? found : []).map(asRecord).map((repo) => ({
          connectorId: asText(repo.connectorId),
          fullName: asText(repo.fullName),
        }));
        if (!controller.signal.aborted) setRepositories({ state: "loaded", list: list.filter((repo) => repo.fullName !== "") });
      },
      () => {
        if (!controller.signal.aborted) setRepositories({ state: "failed" });
      },
    );
    return () => controller.abort();
  }, [api]);
  return repositories;
}

interface Props {
  client: CloudClient;
  trigger: GithubTrigger;
  onChange: (trigger: GithubTrigger) => void;
}

/** The connected repository and the event rules that start a GitHub schedule. */
export function GithubTriggerEditor({ client, trigger, onChange }: Props) {
  const repositories = useRepositories(client);
  const chosen = trigger.connectorId !== "" && trigger.repository !== "";
  const selected = chosen ? keyOf(trigger.connectorId, trigger.repository) : "";
  const loaded = repositories.state === "loaded" ? repositories.list : [];
  const options = [...loaded];
  if (chosen && !loaded.some((repo) => keyOf(repo.connectorId, repo.fullName) === selected)) {
    options.unshift({ connectorId: trigger.connectorId, fullName: trigger.repository });
  }
  const choose = (key: string) => {
    const repo = options.find((item) => keyOf(item.connectorId, item.fullName) === key);
    if (repo) onChange({ ...trigger, connectorId: repo.connectorId, repository: repo.fullName });
  };
  return (
    <FieldGroup legend="GitHub trigger">
      <Field label="Connected repository">
        <Select
          required
          value={selected}
          disabled={repositories.state === "loading" && !chosen}
          onChange={(event) => choose(event.target.value)}
        >
          <option value="" disabled>
            {repositories.state === "loading" ? "Loading repositories…" : "Choose a repository"}
          </option>
          {options.map((repo) => (
            <option key={keyOf(repo.connectorId, repo.fullName)} value={keyOf(repo.connectorId, repo.fullName)}>
              {repo.fullName}
            </option>
          ))}
        </Select>
      </Field>
      {repositories.state === "failed" ? (
        <p className={text.error}>
          {`Could not load connected repositories.${chosen ? " The selected repository is preserved." : ""} Close and reopen to retry.`}
        </p>
      ) : null}
      {repositories.state === "loaded" && loaded.length === 0 && !chosen ? (
        <p className={text.muted}>No connected GitHub repositories are available for this account.</p>
      ) : null}
      <p className={text.muted}>Each GitHub pull request, issue, or release keeps its own chat.</p>
      {trigger.rules.map((rule, index) => (
        <RuleEditor
          key={index}
          rule={rule}
          removable={trigger.rules.length > 1}
          onChange={(next) => onChange({ ...trigger, rules: trigger.rules.map((item, i) => (i === index ? next : item)) })}
          onRemove={() => onChange({ ...trigger, rules: trigger.rules.filter((_, i) => i !== index) })}
        />
      ))}
      <Button onClick={() => onChange({ ...trigger, rules: [...trigger.rules, { event: "pull_request.opened", conditions: [] }] })}>
        Add event
      </Button>
    </FieldGroup>
  );
}
