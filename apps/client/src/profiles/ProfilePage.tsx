import { ArrowLeft } from "lucide-react";
import { useEffect, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { messageOf } from "../cloud/readers";
import { useApi } from "../cloud/useApi";
import { InternalLink } from "../navigation/links/InternalLink";
import type { ProfileKind } from "../navigation/route";
import { Notice } from "../ui/Notice";
import { PROFILES, readProfile, type Profile } from "./profile";
import { ProfileEditor } from "./ProfileEditor";
import "../ui/page.css";
import "./profiles.css";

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
    <section className="screen page-frame profile-page">
      <InternalLink href="/settings" className="back-link">
        <ArrowLeft aria-hidden="true" size={14} />
        Back to Settings
      </InternalLink>
      <header>
        <h1 className="page-title">{title}</h1>
        <p className="muted">{subtitle}</p>
      </header>
      {error !== "" ? (
        <div className="profile-load-error">
          <Notice message={error} />
          <button type="button" className="text-button" onClick={() => setReload((count) => count + 1)}>
            Retry profile
          </button>
        </div>
      ) : null}
      {profile ? (
        <ProfileEditor client={client} initial={profile} kind={kind} title={title} />
      ) : error === "" ? (
        <p role="status" className="muted">
          Loading profile…
        </p>
      ) : null}
    </section>
  );
}
