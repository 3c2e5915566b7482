import { useCallback, useEffect, useRef, useState } from "react";
import type { CloudClient } from "../cloud/CloudClient";
import { asRecord, asText } from "../cloud/readers";
import { useApi } from "../cloud/useApi";
import { scheduleErrorMessage } from "./model";

export interface Chat {
  sessionId: string;
  prompt: string;
}

export interface Chats {
  chats: Chat[];
  cursor?: string;
  error: string;
  loading: boolean;
  load: () => void;
}

/** Keeps each session once, in its first place, with its newest task. */
export function mergeChats(known: Chat[], found: Chat[]): Chat[] {
  const next = [...known];
  for (const chat of found) {
    const at = next.findIndex((item) => item.sessionId === chat.sessionId);
    if (at >= 0) next[at] = chat;
    else next.push(chat);
  }
  return next;
}

/** The account's chats for the existing-chat choice, loaded a page at a time once wanted. */
export function useChats(client: CloudClient, wanted: boolean): Chats {
  const api = useApi(client);
  const [chats, setChats] = useState<Chat[]>([]);
  const [cursor, setCursor] = useState<string | undefined>(undefined);
  const [error, setError] = useState("");
  const [loading, setLoading] = useState(false);
  const [started, setStarted] = useState(false);
  const busy = useRef(false);
  const lifetime = useRef(new AbortController());
  useEffect(() => {
    const controller = lifetime.current;
    return () => controller.abort();
  }, []);

  const load = useCallback(async () => {
    if (busy.current) return;
    busy.current = true;
    setStarted(true);
    setLoading(true);
    setError("");
    const signal = lifetime.current.signal;
    try {
      const reply = asRecord(await api(cursor ? `/jobs?cursor=${encodeURIComponent(cursor)}` : "/jobs", undefined, { signal }));
      const jobs = Array.isArray(reply.jobs) ? reply.jobs.map(asRecord) : [];
      const found = jobs.map((job) => ({ sessionId: asText(job.sessionId), prompt: asText(job.prompt) }));
      setChats((known) => mergeChats(known, found.filter((chat) => chat.sessionId !== "")));
      setCursor(typeof reply.nextCursor === "string" && reply.nextCursor !== "" ? reply.nextCursor : undefined);
    } catch (failure) {
      if (!signal.aborted) setError(scheduleErrorMessage(failure));
    } finally {
      busy.current = false;
      if (!signal.aborted) setLoading(false);
    }
  }, [api, cursor]);

  useEffect(() => {
    if (wanted && !started) void load();
  }, [wanted, started, load]);

  return { chats, cursor, error, loading, load: () => void load() };
}
