import { ArrowLeft } from "lucide-react";
import { useEffect, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { messageOf } from "../cloud/readers";
import { useApi } from "../cloud/useApi";
import { InternalLink } from "../navigation/links/InternalLink";
import type { ProfileKind } from "../navigation/route";
import { LoadFailure } from "../ui/LoadFailure";
import { backLinkClass, PageFrame, PageHeading } from "../ui/Page";
import text from "../ui/text.module.css";
import { PROFILES, readProfile, type Profile } from "./profile";
import { ProfileEditor } from "./ProfileEditor";

/** One context profile: loads the latest revision and edits it. */
export function ProfilePage({ client, kind }: { client: CloudClient; kind: ProfileKind }) {
  const api = useApi(client);
  const { title, subtitle, path } = PROFILES[kind];
  const [profile, setProfile] = useState<Profile | undefined>(undefined);
  const [error, setError] = useState("");
  const [reload, setReload] = useState(0);

  useEffect(() => {
    const controller = new AbortController();
    setError("");
    api(path, undefined, { signal: controller.signal }).then(
      (reply) => {
        if (!controller.signal.aborted) setProfile(readProfile(reply, kind));
      },
      (failure: unknown) => {
        if (!controller.signal.aborted) setError(messageOf(failure, "Could not load your profile."));
      },
    );
    return () => controller.abort();
  }, [api, path, kind, reload]);

  return (
    <PageFrame>
      <InternalLink href="/settings" className={backLinkClass}>
        <ArrowLeft aria-hidden="true" size={14} />
        Back to Settings
      </InternalLink>
      <PageHeading title={title} line={subtitle} titleSpace={10} />
      <LoadFailure message={error} retryLabel="Retry profile" onRetry={() => setReload((count) => count + 1)} />
      {profile ? (
        <ProfileEditor client={client} initial={profile} kind={kind} title={title} />
      ) : error === "" ? (
        <p role="status" className={text.muted}>
          Loading profile…
        </p>
      ) : null}
    </PageFrame>
  );
}
