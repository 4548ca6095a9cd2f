// The text by which a stored page that comes back through live sync is known
// as a body this tab sent, without parsing either: both as a save would
// write them, with the serving marks of the <html> start tag left out, the
// runtime map block left out and every local runtime address written as the
// address the page was written with. Linear in the text. Pure.

// Attributes of <html> that come with serving, not with the page's content.
const SERVED_ROOT_MARKS = new Set(["savetoken", "documentetag", "fernwicktoken", "data-wisp-app", "documentid", "fernwickid"]);
const ROOT_TAG = /<html(?=[\s>\/])[^>]*>/i;
const ATTRIBUTE = /[^\s=\/>]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?/g;
const MAP_START = '<script type="application/json" id="wisp-runtime-map"';
const MAP_END = "</script>";

const attributeText = (s) => s.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/\u00a0/g, "&nbsp;");

export function echoText(html, runtimeMap) {
  let text = html;
  const root = ROOT_TAG.exec(text);
  if (root) {
    const kept = (root[0].slice(5, -1).match(ATTRIBUTE) || []).filter(
      (a) => !SERVED_ROOT_MARKS.has(a.split("=")[0].trim().toLowerCase()),
    );
    text = text.slice(0, root.index) + "<html" + kept.map((a) => " " + a).join("") + ">" +
      text.slice(root.index + root[0].length);
  }
  // The block sits in the head: looked for only before its end.
  const headEnd = text.indexOf("</head>");
  const block = headEnd < 0 ? text.indexOf(MAP_START) : text.lastIndexOf(MAP_START, headEnd);
  if (block >= 0) {
    const end = text.indexOf(MAP_END, block);
    if (end >= 0) text = text.slice(0, block) + text.slice(end + MAP_END.length);
  }
  if (runtimeMap)
    for (const [local, original] of runtimeMap) text = text.split('"' + attributeText(local) + '"').join('"' + attributeText(original) + '"');
  return text;
}

// The value of the attribute name on a page's <html> start tag, read from
// its text ("" when there is none). Pure.
export function rootAttribute(html, name) {
  const root = ROOT_TAG.exec(html);
  if (!root) return "";
  for (const a of root[0].slice(5, -1).match(ATTRIBUTE) || []) {
    const eq = a.indexOf("=");
    if ((eq < 0 ? a : a.slice(0, eq)).trim().toLowerCase() !== name) continue;
    if (eq < 0) return "";
    const v = a.slice(eq + 1).trim();
    return v[0] === '"' || v[0] === "'" ? v.slice(1, -1) : v;
  }
  return "";
}

// Whether two pages have the same echo text. Pages whose bodies are the same
// text (the usual echo: the runtime's addresses sit in the head) compare
// their heads alone; a body compared as it stands costs no copy.
export function sameEcho(a, b, runtimeMap) {
  const ha = a.indexOf("</head>");
  const hb = b.indexOf("</head>");
  if (ha >= 0 && hb >= 0 && a.length - ha === b.length - hb && a.slice(ha) === b.slice(hb))
    return echoText(a.slice(0, ha), runtimeMap) === echoText(b.slice(0, hb), runtimeMap);
  return echoText(a, runtimeMap) === echoText(b, runtimeMap);
}
