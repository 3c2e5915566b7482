import { Button } from "../ui/Button";
import { MarkdownView } from "../ui/markdown/MarkdownView";
import type { Profile } from "./profile";
import styles from "./ProfileConflict.module.css";

interface Props {
  latest: Profile;
  onUseLatest: (latest: Profile) => void;
  onKeepDraft: (latest: Profile) => void;
}

/** A save refused as stale: the latest version beside the kept draft, and the user's choice. */
export function ProfileConflict({ latest, onUseLatest, onKeepDraft }: Props) {
  return (
    <section className={styles.conflict} role="alert" aria-labelledby="profile-conflict-title">
      <h2 id="profile-conflict-title">This profile changed elsewhere</h2>
      <p>Your draft is preserved. Compare it with the latest saved version before saving.</p>
      <div className={styles.latest}>
        <MarkdownView text={latest.contentMd} />
      </div>
      <div className={styles.actions}>
        <Button variant="secondary" onClick={() => onUseLatest(latest)}>
          Use latest version
        </Button>
        <Button variant="secondary" onClick={() => onKeepDraft(latest)}>
          Keep my draft
        </Button>
      </div>
    </section>
  );
}
