import { useRef, useState, type FormEvent } from "react";
import { ApiError } from "../cloud/ApiError";
import type { CloudClient } from "../cloud/CloudClient";
import { messageOf } from "../cloud/readers";
import { useApi } from "../cloud/useApi";
import type { ProfileKind } from "../navigation/route";
import { Button } from "../ui/Button";
import { cx } from "../ui/cx";
import { MarkdownView } from "../ui/markdown/MarkdownView";
import text from "../ui/text.module.css";
import { PROFILES, readProfile, type Profile } from "./profile";
import { ProfileConflict } from "./ProfileConflict";
import styles from "./ProfileEditor.module.css";

interface Props {
  client: CloudClient;
  initial: Profile;
  kind: ProfileKind;
  title: string;
}

const SAVE_FAILED = "The profile could not be saved.";

/** The Markdown source beside its preview; every save is a new revision based on the last one seen. */
export function ProfileEditor({ client, initial, kind, title }: Props) {
  const api = useApi(client);
  const { path } = PROFILES[kind];
  const [saved, setSaved] = useState(initial);
  const [draft, setDraftText] = useState(initial.contentMd);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const [notice, setNotice] = useState(false);
  const [conflict, setConflict] = useState<Profile | undefined>(undefined);
  const latch = useRef(false);
  const latestDraft = useRef(draft);
  const setDraft = (next: string) => {
    latestDraft.current = next;
    setDraftText(next);
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (latch.current || draft.trim() === "" || conflict) return;
    latch.current = true;
    setSaving(true);
    setError("");
    setNotice(false);
    try {
      const reply = await api(`${path}/revisions`, { contentMd: draft, expectedRevisionId: saved.revisionId });
      setSaved(readProfile(reply, kind));
      // A draft edited while it was being saved is not the version that was saved.
      setNotice(latestDraft.current === draft);
    } catch (failure) {
      if (failure instanceof ApiError && failure.status === 409) {
        try {
          setConflict(readProfile(await api(path), kind));
        } catch (reread) {
          setError(messageOf(reread, SAVE_FAILED));
        }
      } else {
        setError(messageOf(failure, SAVE_FAILED));
      }
    } finally {
      latch.current = false;
      setSaving(false);
    }
  };

  const useLatest = (latest: Profile) => {
    setSaved(latest);
    setDraft(latest.contentMd);
    setConflict(undefined);
  };
  const keepDraft = (latest: Profile) => {
    setSaved(latest);
    setConflict(undefined);
  };

  return (
    <form className={styles.editor} onSubmit={(event) => void save(event)}>
      {conflict ? <ProfileConflict latest={conflict} onUseLatest={useLatest} onKeepDraft={keepDraft} /> : null}
      <div className={styles.columns}>
        <label className={styles.source}>
          <span className={styles.label}>{title}</span>
          <textarea
            rows={20}
            aria-label={`${title} Markdown`}
            placeholder="Write the context you want Corvanta to remember…"
            value={draft}
            onChange={(event) => {
              setDraft(event.target.value);
              setNotice(false);
            }}
          />
        </label>
        <section className={styles.preview} aria-labelledby={`profile-preview-${kind}`}>
          <h2 id={`profile-preview-${kind}`} className={styles.label}>
            What Corvanta will read
          </h2>
          <MarkdownView text={draft} className={styles.previewText} />
        </section>
      </div>
      {error !== "" ? (
        <p role="alert" className={cx(text.error, styles.error)}>
          {error}
        </p>
      ) : null}
      {notice ? <p role="status">Saved. New agent work will use this version.</p> : null}
      <div>
        <Button type="submit" variant="primary" disabled={saving || draft.trim() === "" || conflict !== undefined}>
          {saving ? "Saving…" : `Save ${title}`}
        </Button>
      </div>
    </form>
  );
}
