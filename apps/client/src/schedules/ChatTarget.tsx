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
      <label className="form-field">
        <span>Chat</span>
        <select value={mode} onChange={(event) => onMode(event.target.value as Props["mode"])}>
          <option value="new_chat">New dedicated schedule chat</option>
          <option value="existing_chat">Existing chat</option>
        </select>
      </label>
      {mode === "new_chat" ? (
        <p className="muted">One dedicated chat is reused across every occurrence of this schedule.</p>
      ) : (
        <>
          <label className="form-field">
            <span>Existing chat</span>
            <select required value={sessionId} onChange={(event) => onSession(event.target.value)}>
              <option value="">Choose a chat</option>
              {sessionId !== "" && !known ? <option value={sessionId}>{`Saved chat · ${sessionId}`}</option> : null}
              {chats.chats.map((chat) => (
                <option key={chat.sessionId} value={chat.sessionId}>
                  {chat.prompt.slice(0, 90)}
                </option>
              ))}
            </select>
          </label>
          {chats.error !== "" ? <p className="schedule-error">{chats.error}</p> : null}
          {chats.cursor !== undefined || chats.error !== "" ? (
            <button type="button" className="text-button" disabled={chats.loading} onClick={chats.load}>
              {chats.loading ? "Loading chats…" : chats.error !== "" ? "Retry loading chats" : "Load older chats"}
            </button>
          ) : null}
        </>
      )}
    </>
  );
}
