// What an answer of the save route means for the page.
//
// kinds:
//   "saved"     the body is on disk; etag is the new entity tag
//   "conflict"  the file changed since our etag (412); etag is the disk's
//   "moved"     the file was moved or deleted (409 without "ok"): stop saving
//   "refused"   any other refusal; msg says why
//   "retry"     no answer worth keeping (network error, 503): send again
//   "emptied"   the file was just emptied on disk (409): send again once the
//               emptied file's notice brings its etag
//
// A 412 that carries our own Save-ID means an earlier copy of this very body
// was written (its answer was lost), so it counts as saved.
export const EMPTIED_REFUSAL = "the file was just emptied on disk; retry once that change reaches the page";

export function classifyAnswer(status, body, saveId) {
  const b = body && typeof body === "object" ? body : {};
  const etag = typeof b.etag === "string" ? b.etag : "";
  const msg = typeof b.msg === "string" ? b.msg : "";
  const code = typeof b.code === "string" ? b.code : "";
  if (status === 0 || status === 503) return { kind: "retry", code, msg, etag };
  if (status >= 200 && status < 300 && b.ok !== false) return { kind: "saved", code, msg, etag };
  if (status === 412) {
    if (saveId && b.saveId === saveId) return { kind: "saved", code, msg, etag };
    return { kind: "conflict", code: code || "conflict", msg, etag };
  }
  if (status === 409 && code === "moved-or-deleted" && !("ok" in b)) return { kind: "moved", code, msg, etag };
  if (status === 409 && msg === EMPTIED_REFUSAL) return { kind: "emptied", code, msg, etag };
  return { kind: "refused", code, msg: msg || `The save was refused (${status}).`, etag };
}

// The outcome save.force gives its caller.
export function forceResult(status, body, saveId) {
  const a = classifyAnswer(status, body, saveId);
  const b = body && typeof body === "object" ? body : {};
  return {
    ok: a.kind === "saved",
    code: a.kind === "saved" ? (a.code || "saved") : (a.code || (a.kind === "retry" ? "network" : "refused")),
    msgType: typeof b.msgType === "string" ? b.msgType : (a.kind === "saved" ? "success" : "error"),
    msg: a.msg,
    etag: a.etag,
  };
}
