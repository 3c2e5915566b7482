import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from "react";

const NEAR_END_PX = 100;

/** Keeps a scrolling area at its end while the reader is there; otherwise offers to jump. */
export function useStickToBottom(area: RefObject<HTMLElement | null>, content: unknown) {
  const stuck = useRef(true);
  const [showNew, setShowNew] = useState(false);

  const onScroll = useCallback(() => {
    const element = area.current;
    if (!element) return;
    stuck.current = element.scrollHeight - element.scrollTop - element.clientHeight < NEAR_END_PX;
    if (stuck.current) setShowNew(false);
  }, [area]);

  useLayoutEffect(() => {
    const element = area.current;
    if (!element || content === null || content === undefined) return;
    if (stuck.current) element.scrollTop = element.scrollHeight;
    else setShowNew(true);
  }, [area, content]);

  const jumpToEnd = useCallback(() => {
    const element = area.current;
    if (element) {
      if (typeof element.scrollTo === "function") element.scrollTo({ top: element.scrollHeight, behavior: "smooth" });
      else element.scrollTop = element.scrollHeight;
    }
    stuck.current = true;
    setShowNew(false);
  }, [area]);

  const stick = useCallback(() => {
    stuck.current = true;
  }, []);

  return { showNew, onScroll, jumpToEnd, stick };
}
