// Which DOM changes are edits of the page. Works on anything with the
// element methods it uses (getAttribute, hasAttribute, parentElement,
// localName), so it runs outside a browser too.

// Bare attributes and wisp tokens that take an element and everything under
// it out of edit tracking.
export const QUIET_MARKS = ["no-save", "no-watch", "no-dirty", "save-ignore"];

export function wispTokens(el) {
  const v = el.getAttribute && el.getAttribute("wisp");
  return v ? v.split(/[\t\n\f\r ]+/).filter(Boolean) : [];
}

export function hasMark(el, mark) {
  return el.hasAttribute(mark) || wispTokens(el).includes(mark);
}

// True when a change at node (an element or a text node) is not an edit:
// it lies in an element carrying a quiet mark, in an output element, or in
// an element the runtime owns (wisp-owned). What an ephemeral element holds
// is the page's like anything else; only its attribute's words are not.
export function isQuietNode(node) {
  for (let el = node && node.nodeType === 1 ? node : node && node.parentElement; el; el = el.parentElement) {
    if (el.localName === "output" || el.hasAttribute("wisp-owned")) return true;
    for (const m of QUIET_MARKS) if (hasMark(el, m)) return true;
  }
  return false;
}

// True when a mutation record is an edit. Added or removed nodes that are all
// quiet themselves (runtime-owned or marked) do not count either.
// The words of an ephemeral attribute are per-tab state (a selection, a
// drag): changing them is no edit.
export function isEdit(record) {
  if (record.type === "attributes" && record.attributeName === "ephemeral") return false;
  if (isQuietNode(record.target)) return false;
  if (record.type !== "childList") return true;
  const nodes = [...(record.addedNodes || []), ...(record.removedNodes || [])];
  if (nodes.length === 0) return false;
  return nodes.some((n) => n.nodeType !== 1 || !isQuietNode(n));
}
