// What one live-sync frame tells an open copy of the page. Pure: the data
// text of a frame in, a plain record out.
//
// kinds:
//   "change"   the page changed on disk (another program, the data interface,
//              a restore): html and etag when the notice carries them (html
//              undefined: fetch the page), saveId, recalc {id, etag} or null, msg
//   "saved"    a stored page on the saved lane: html, etag ("" for ordinary pages)
//   "guard"    a data-loss notice: action ("raised", "resolved"), msg
//   "notice"   a warning or a file-changed notice to show: msg, msgType
//   "flush"    save unsaved edits at once
//   "ignore"   nothing for this copy (etag stamps, relayed snapshots, junk)

// The end of the message of a change made on disk by another program.
export const CHANGED_ON_DISK = "changed on disk outside this tab";

export function readFrame(lane, text) {
  let d;
  try {
    d = JSON.parse(text);
  } catch {
    return { kind: "ignore" };
  }
  if (!d || typeof d !== "object") return { kind: "ignore" };
  if (d.type === "flush") return { kind: "flush" };
  if (d.type === "notification") return readNotice(d);
  if (typeof d.html === "string") {
    // Only pages stored on disk are taken in; snapshots are not relayed.
    if (lane !== "saved") return { kind: "ignore" };
    return { kind: "saved", html: d.html, etag: typeof d.etag === "string" ? d.etag : "" };
  }
  return { kind: "ignore" };
}

function readNotice(d) {
  const msg = typeof d.msg === "string" ? d.msg : "";
  if (d.msgType === "data-loss") {
    const action = typeof d.action === "string" ? d.action : "";
    return action === "raised" || action === "resolved" ? { kind: "guard", action, msg } : { kind: "ignore" };
  }
  const data = d.data && typeof d.data === "object" ? d.data : null;
  if (data && data.kind === "external-change") {
    const r = data.recalculate;
    return {
      kind: "change",
      html: typeof data.html === "string" ? data.html : undefined,
      etag: typeof data.etag === "string" ? data.etag : "",
      saveId: typeof data.saveId === "string" ? data.saveId : "",
      recalc: r && typeof r.id === "string" && typeof r.etag === "string" ? { id: r.id, etag: r.etag } : null,
      msg,
    };
  }
  // A change too large to carry its page.
  if (d.msgType === "warning" && msg.endsWith(CHANGED_ON_DISK))
    return { kind: "change", html: undefined, etag: "", saveId: "", recalc: null, msg };
  if (!msg) return { kind: "ignore" };
  return { kind: "notice", msg, msgType: typeof d.msgType === "string" ? d.msgType : "" };
}

// Whether a page's text is an emptied file.
export function isEmptiedPage(html) {
  return !/[^\t\n\f\r \uFEFF]/.test(html);
}
