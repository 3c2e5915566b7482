import { Paperclip } from "lucide-react";
import { useEffect, useRef, useState, type ChangeEvent } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { messageOf } from "../cloud/readers";
import { Button } from "../ui/Button";
import { AttachmentChip } from "./AttachmentChip";
import { refusal, type AttachmentItem } from "./attachmentItems";
import styles from "./Attachments.module.css";
import { uploadAttachment, type AttachmentDescriptor } from "./uploadAttachment";

interface Props {
  client: CloudClient;
  disabled: boolean;
  onBusy: (busy: boolean) => void;
  onChange: (descriptors: AttachmentDescriptor[]) => void;
}

/** The composer's files: chosen here, uploaded one after another, each with its own abort. */
export function Attachments({ client, disabled, onBusy, onChange }: Props) {
  const [items, setItems] = useState<AttachmentItem[]>([]);
  const [message, setMessage] = useState("");
  const input = useRef<HTMLInputElement>(null);
  const live = useRef<AttachmentItem[]>([]);
  live.current = items;
  const busy = items.some((item) => !item.descriptor && item.error === undefined);

  const patch = (id: string, change: Partial<AttachmentItem>) =>
    setItems((list) => list.map((item) => (item.id === id ? { ...item, ...change } : item)));

  useEffect(() => {
    onBusy(busy);
    onChange(items.flatMap((item) => (item.descriptor ? [item.descriptor] : [])));
  }, [items, busy, onBusy, onChange]);

  useEffect(() => () => live.current.forEach((item) => item.controller.abort()), []);

  async function uploadAll(added: Array<[AttachmentItem, File]>) {
    for (const [item, file] of added) {
      const { signal } = item.controller;
      if (signal.aborted) continue;
      try {
        const descriptor = await uploadAttachment(client, file, signal, (progress) => {
          if (!signal.aborted) patch(item.id, { progress });
        });
        if (!signal.aborted) patch(item.id, { descriptor, progress: 100 });
      } catch (error) {
        if (!signal.aborted) patch(item.id, { error: messageOf(error, "Upload failed.") });
      }
    }
  }

  function choose(event: ChangeEvent<HTMLInputElement>) {
    const files = [...(event.target.files ?? [])];
    // Emptied so that choosing the same file again still reports a change.
    event.target.value = "";
    if (files.length === 0) return;
    const refused = refusal(items.length, files);
    setMessage(refused);
    if (refused !== "") return;
    const added = files.map((file): [AttachmentItem, File] => [
      { id: crypto.randomUUID(), name: file.name, progress: 0, controller: new AbortController() },
      file,
    ]);
    setItems((list) => [...list, ...added.map(([item]) => item)]);
    void uploadAll(added);
  }

  function remove(item: AttachmentItem) {
    item.controller.abort();
    setItems((list) => list.filter((other) => other.id !== item.id));
  }

  return (
    <div className={styles.attachments}>
      <input ref={input} type="file" multiple hidden onChange={choose} data-testid="attachment-input" />
      <Button
        className={styles.tool}
        aria-label="Attach files"
        title="Attach up to 8 files, 2 GB each"
        disabled={disabled || busy}
        onClick={() => input.current?.click()}
      >
        <Paperclip aria-hidden="true" size={15} />
      </Button>
      {message !== "" ? (
        <span className={styles.message} role="alert">
          {message}
        </span>
      ) : null}
      {items.length > 0 ? (
        <ul className={styles.list}>
          {items.map((item) => (
            <AttachmentChip key={item.id} item={item} onRemove={() => remove(item)} />
          ))}
        </ul>
      ) : null}
    </div>
  );
}
