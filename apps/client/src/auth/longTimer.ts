// setTimeout fires at once for delays beyond 2^31 - 1 ms, so longer waits are taken in steps.
export const LONGEST_TIMER_DELAY_MS = 2_147_483_647;

/** Calls fire at the deadline (milliseconds since the epoch); returns the cancel function. */
export function startLongTimer(deadline: number, now: () => number, fire: () => void): () => void {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const arm = () => {
    const left = Math.max(0, deadline - now());
    timer = left > LONGEST_TIMER_DELAY_MS ? setTimeout(arm, LONGEST_TIMER_DELAY_MS) : setTimeout(fire, left);
  };
  arm();
  return () => {
    if (timer !== undefined) clearTimeout(timer);
    timer = undefined;
  };
}
