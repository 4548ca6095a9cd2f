// What one live-sync frame tells an open copy of the page. Pure: the data
// text of a frame in, a plain record out.
//
// kinds:
//   "change"   the page changed on disk (another program, the data interface,
//              a restore): html and etag when the notice carries them (html
//              undefined: fetch the page), saveId, recalc {id, etag} or null, msg
//   "saved"    a stored page on the saved lane: html (undefined when the
//              frame came without the page: this tab's own save, or one
//              whose page is to be fetched), etag ("" for ordinary pages),
//              saveId (the save that stored it, when the frame tells it)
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
  return readParsed(lane, d);
}

// How a frame that carries a page first opens, and where its page's head ends.
const PAGE_OPENING = '{"html":"';
const HEAD_END = "</head>";
// What follows the page in a stored page's frame.
const AFTER_PAGE = '","sender":"';

// A known page tail: the text of a page from its first "</head>" on
// (tail), and that text written as a JSON string without its quotes
// (quoted(), asked for only when the lengths allow a match).
export function knownTail(tail) {
  let q = null;
  return { tail, quoted: () => (q === null ? (q = JSON.stringify(tail).slice(1, -1)) : q) };
}

// The members after the page of a frame that opens with one, parsed
// without the page; null for any other frame, or one not JSON. The last
// '","sender":"' is the one after the page: inside a JSON string no quote
// goes unescaped. Pure.
export function membersAfterPage(text) {
  if (!text.startsWith(PAGE_OPENING)) return null;
  const end = text.lastIndexOf(AFTER_PAGE);
  if (end < PAGE_OPENING.length) return null;
  let rest;
  try {
    rest = JSON.parse("{" + text.slice(end + 2));
  } catch {
    return null;
  }
  // A later "html" member would be the one a whole parse keeps.
  return rest && typeof rest === "object" && !Object.prototype.hasOwnProperty.call(rest, "html") ? rest : null;
}

// The record readFrame gives, for a frame whose page may end as one of the
// known tails does (the bodies this tab sent, whose echoes come back as
// large as they went): the bulk of such a page is compared as the frame's
// JSON text, not decoded, and only its head and the frame's members after
// the page are parsed. A stored page whose save id ownSave knows (a save
// this tab sent) is that save's echo: its page is not read at all. Any
// frame else, and any whose bulk is written otherwise, is parsed whole. Pure.
export function readFrameKnowing(lane, text, known, ownSave = () => false) {
  if (!text.startsWith(PAGE_OPENING) || (lane !== "saved" && !known.length)) return readFrame(lane, text);
  const rest = membersAfterPage(text);
  if (lane === "saved" && rest && typeof rest.saveId === "string" && rest.saveId !== "" && ownSave(rest.saveId))
    return readParsed(lane, rest);
  if (!known.length) return readFrame(lane, text);
  const end = text.lastIndexOf(AFTER_PAGE);
  const headAt = text.indexOf(HEAD_END, PAGE_OPENING.length);
  if (headAt < 0 || end < headAt) return readFrame(lane, text);
  const size = end - headAt;
  for (const k of known) {
    // A tail's JSON text is never shorter than the tail, nor over six times it.
    if (size < k.tail.length || size > 6 * k.tail.length || !k.tail.startsWith(HEAD_END)) continue;
    const quoted = k.quoted();
    if (quoted.length !== size || !text.startsWith(quoted, headAt)) continue;
    if (!rest) return readFrame(lane, text);
    let head;
    try {
      head = JSON.parse('"' + text.slice(PAGE_OPENING.length, headAt) + '"');
    } catch {
      return readFrame(lane, text);
    }
    return readParsed(lane, Object.assign({ html: head + k.tail }, rest));
  }
  return readFrame(lane, text);
}

function readParsed(lane, d) {
  if (!d || typeof d !== "object") return { kind: "ignore" };
  if (d.type === "flush") return { kind: "flush" };
  if (d.type === "notification") return readNotice(d);
  const saveId = typeof d.saveId === "string" ? d.saveId : "";
  if (typeof d.html === "string") {
    // Only pages stored on disk are taken in; snapshots are not relayed.
    if (lane !== "saved") return { kind: "ignore" };
    const f = { kind: "saved", html: d.html, etag: typeof d.etag === "string" ? d.etag : "" };
    return saveId ? Object.assign(f, { saveId }) : f;
  }
  // A stored page told without its page: {"sender","seq","etag"?,"saveId"}.
  if (lane === "saved" && saveId && typeof d.sender === "string")
    return { kind: "saved", html: undefined, etag: typeof d.etag === "string" ? d.etag : "", saveId };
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
