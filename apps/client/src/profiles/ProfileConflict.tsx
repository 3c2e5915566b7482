import type { Profile } from "./profile";
import { MarkdownView } from "../ui/markdown/MarkdownView";

interface Props {
  latest: Profile;
  onUseLatest: (latest: Profile) => void;
  onKeepDraft: (latest: Profile) => void;
}

/** A save refused as stale: the latest version beside the kept draft, and the user's choice. */
export function ProfileConflict({ latest, onUseLatest, onKeepDraft }: Props) {
  return (
    <section className="profile-conflict" role="alert" aria-labelledby="profile-conflict-title">
      <h2 id="profile-conflict-title">This profile changed elsewhere</h2>
      <p>Your draft is preserved. Compare it with the latest saved version before saving.</p>
      <div className="profile-conflict-latest">
        <MarkdownView text={latest.contentMd} />
      </div>
      <div className="profile-conflict-actions">
        <button type="button" className="secondary-button" onClick={() => onUseLatest(latest)}>
          Use latest version
        </button>
        <button type="button" className="secondary-button" onClick={() => onKeepDraft(latest)}>
          Keep my draft
        </button>
      </div>
    </section>
  );
}
