import { Button } from "../ui/Button";
import { Field } from "../ui/Field";
import { Select } from "../ui/Select";
import text from "../ui/text.module.css";
import type { Chats } from "./useChats";

interface Props {
  mode: "new_chat" | "existing_chat";
  sessionId: string;
  chats: Chats;
  onMode: (mode: "new_chat" | "existing_chat") => void;
  onSession: (sessionId: string) => void;
}

/** Where the runs of a clock schedule go: their own chat, or a chat the user already has. */
export function ChatTarget({ mode, sessionId, chats, onMode, onSession }: Props) {
  const known = chats.chats.some((chat) => chat.sessionId === sessionId);
  return (
    <>
      <Field label="Chat">
        <Select value={mode} onChange={(event) => onMode(event.target.value as Props["mode"])}>
          <option value="new_chat">New dedicated schedule chat</option>
          <option value="existing_chat">Existing chat</option>
        </Select>
      </Field>
      {mode === "new_chat" ? (
        <p className={text.muted}>One dedicated chat is reused across every occurrence of this schedule.</p>
      ) : (
        <>
          <Field label="Existing chat">
            <Select required value={sessionId} onChange={(event) => onSession(event.target.value)}>
              <option value="">Choose a chat</option>
              {sessionId !== "" && !known ? <option value={sessionId}>{`Saved chat · ${sessionId}`}</option> : null}
              {chats.chats.map((chat) => (
                <option key={chat.sessionId} value={chat.sessionId}>
                  {chat.prompt.slice(0, 90)}
                </option>
              ))}
            </Select>
          </Field>
          {chats.error !== "" ? <p className={text.error}>{chats.error}</p> : null}
          {chats.cursor !== undefined || chats.error !== "" ? (
            <Button disabled={chats.loading} onClick={chats.load}>
              {chats.loading ? "Loading chats…" : chats.error !== "" ? "Retry loading chats" : "Load older chats"}
            </Button>
          ) : null}
        </>
      )}
    </>
  );
}
