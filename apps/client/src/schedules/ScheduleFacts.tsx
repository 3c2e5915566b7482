import { Fragment } from "react";
import { InternalLink } from "../navigation/links/InternalLink";
import { formatDue } from "./model";
import { taskPath } from "./OccurrenceRow";
import type { Occurrence, Rule, Schedule } from "./records";
import styles from "./ScheduleFacts.module.css";

const OPERATORS = { is_one_of: "is one of", is_not_one_of: "is not one of" } as const;

export function ruleLines(rule: Rule): string[] {
  return [rule.event, ...rule.conditions.map((c) => `${c.field} ${OPERATORS[c.operator]} ${c.values.join(", ")}`)];
}

export function skillsText(ids: string[] | null, names: Map<string, string>): string | string[] {
  if (ids === null) return "Account defaults";
  if (ids.length === 0) return "No skills";
  return ids.map((id) => names.get(id) ?? id);
}

interface Props {
  schedule: Schedule;
  occurrences: Occurrence[];
  skillNames: Map<string, string>;
}

/** What a schedule is: when it runs, where its runs go, what it asks and with which skills. */
export function ScheduleFacts({ schedule, occurrences, skillNames }: Props) {
  const skills = skillsText(schedule.skillIds, skillNames);
  const chatLink =
    schedule.sessionId !== "" &&
    (schedule.targetMode === "existing_chat" || occurrences.some((occurrence) => occurrence.jobId !== ""));
  return (
    <dl className={styles.facts}>
      {schedule.kind === "schedule" ? (
        <>
          <dt>Next run</dt>
          <dd>
            {schedule.status === "enabled"
              ? formatDue(schedule.nextDueAt, schedule.timezone)
              : "No automatic run while paused or archived"}
          </dd>
          <dt>Chat</dt>
          <dd>
            {schedule.targetMode === "existing_chat" ? "Existing chat" : "One dedicated schedule chat, reused across occurrences"}
            {chatLink ? (
              <>
                {" "}
                <InternalLink href={taskPath(schedule.sessionId)}>Open schedule chat</InternalLink>
              </>
            ) : null}
          </dd>
        </>
      ) : (
        <>
          <dt>Chat</dt>
          <dd>One chat per GitHub resource</dd>
          <dt>GitHub rules</dt>
          <dd>
            {(schedule.trigger?.rules ?? []).map((rule, index) => (
              <p key={index} className={styles.rule}>
                {ruleLines(rule).map((line, i) => (
                  <Fragment key={i}>
                    {i > 0 ? <br /> : null}
                    {line}
                  </Fragment>
                ))}
              </p>
            ))}
          </dd>
        </>
      )}
      <dt>Prompt</dt>
      <dd className={styles.prompt}>{schedule.prompt}</dd>
      <dt>Skills</dt>
      <dd>
        {typeof skills === "string" ? (
          skills
        ) : (
          <ul className={styles.skills}>
            {skills.map((name, index) => (
              <li key={index}>{name}</li>
            ))}
          </ul>
        )}
      </dd>
      <dt>Revision</dt>
      <dd>{schedule.revision}</dd>
    </dl>
  );
}
