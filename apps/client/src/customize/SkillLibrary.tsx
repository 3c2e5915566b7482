import { Plus } from "lucide-react";
import { useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { Button } from "../ui/Button";
import { TextInput } from "../ui/Field";
import { Notice } from "../ui/Notice";
import { Select } from "../ui/Select";
import text from "../ui/text.module.css";
import { SkillCard } from "./SkillCard";
import styles from "./SkillLibrary.module.css";
import { isListed, shownSkills, type SkillFilter } from "./skills";
import { SkillUpload } from "./SkillUpload";
import { TabSection } from "./TabSection";
import { useSkillLibrary } from "./useSkillLibrary";

/** The Skills tab: the account's library with search, filter, switches and uploads. */
export function SkillLibrary({ client }: { client: CloudClient }) {
  const { skills, busy, error, toggle, remove, upload } = useSkillLibrary(client);
  const [search, setSearch] = useState("");
  const [filter, setFilter] = useState<SkillFilter>("all");
  const [adding, setAdding] = useState(false);
  const listed = (skills ?? []).filter(isListed);
  const ready = listed.filter((skill) => skill.status === "ready").length;

  return (
    <TabSection
      id="skill-library-title"
      title="Skill library"
      line={`${ready} enabled · ${listed.length} available`}
      actions={
        <Button variant="primary" onClick={() => setAdding(true)}>
          <Plus aria-hidden="true" size={16} />
          Add a skill
        </Button>
      }
    >
      <div className={styles.tools}>
        <TextInput
          type="search"
          aria-label="Search skills"
          placeholder="Search skills"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
        <Select aria-label="Filter skills" value={filter} onChange={(event) => setFilter(event.target.value as SkillFilter)}>
          <option value="all">All skills</option>
          <option value="ready">Enabled</option>
          <option value="disabled">Available</option>
        </Select>
      </div>
      {/* While the dialog is open, the error line moves into it. */}
      {adding ? null : <Notice message={error} />}
      {skills === undefined ? (
        error === "" ? (
          <p role="status" className={text.muted}>
            Loading skills…
          </p>
        ) : null
      ) : (
        <div className={styles.grid}>
          {shownSkills(skills, search, filter).map((skill) => (
            <SkillCard
              key={String(skill.id)}
              skill={skill}
              busy={busy === skill.id}
              onToggle={() => void toggle(skill)}
              onRemove={() => void remove(skill)}
            />
          ))}
        </div>
      )}
      <SkillUpload open={adding} error={error} uploading={busy === "upload"} onClose={() => setAdding(false)} onUpload={upload} />
    </TabSection>
  );
}
