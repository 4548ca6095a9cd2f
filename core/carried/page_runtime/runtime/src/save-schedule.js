// When an autosave runs: QUIET_MS after the last edit, but never later than
// MAX_WAIT_MS after the first edit that is still unsaved. Times are in ms.
export const QUIET_MS = 300;
export const MAX_WAIT_MS = 2000;

// The time the next save is due, given the first and the last unsaved edit.
export function saveDueAt(firstEditAt, lastEditAt) {
  return Math.min(lastEditAt + QUIET_MS, firstEditAt + MAX_WAIT_MS);
}

// After a save is answered, the next autosave waits at least as long as that
// save took, and at most GAP_MAX_MS: a server slow to write a large page is
// not sent the next body the moment it answers. The time the next save may go.
export const GAP_MAX_MS = 5000;
export function gapEndsAt(answeredAt, tookMs) {
  return answeredAt + Math.min(Math.max(0, tookMs), GAP_MAX_MS);
}

// The wait before retry number attempt (1, 2, ...) after a network error or a
// 503: doubling from 500 ms up to 30 s.
export function retryDelay(attempt) {
  const n = Math.max(1, Math.floor(attempt));
  return Math.min(500 * 2 ** Math.min(n - 1, 16), 30000);
}
