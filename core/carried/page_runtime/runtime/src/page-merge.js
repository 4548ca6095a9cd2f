import { hasMark } from "./edit-filter.js";
import { originalAddress, servingAttributes } from "./runtime-urls.js";

// Taking another copy of the page into the open one, node by node: elements
// that did not change stay the same objects (their listeners keep working),
// live elements the runtime or the server keep out of saves stay where they
// are, and everything else follows the new copy.
//
// Subtrees are compared by fingerprints worked out in one pass over each
// tree, so a merge is linear in the size of both pages.

// Attributes of <html> that come with serving, not with the page's content.
export const SERVING_MARKS = ["savetoken", "documentetag", "fernwicktoken", "data-wisp-app", "documentid", "fernwickid"];
// Of those, the ones an open copy keeps when it takes in a page that lacks
// them (frames carry none of them; documentetag is set by the caller).
const KEPT_ROOT_MARKS = new Set(["savetoken", "documentetag", "fernwicktoken", "data-wisp-app"]);

// Live elements that a merge leaves in place: they are never saved. The
// comments the server wraps its own banners in count with them.
export function isKeptLive(node) {
  if (node.nodeType === 8) return node.data === "fernwick-banner" || node.data === "/fernwick-banner";
  return node.nodeType === 1 && (hasMark(node, "no-save") || hasMark(node, "no-snapshot"));
}

// The nodes of a page that fingerprints and merges look at.
function included(node) {
  const t = node.nodeType;
  return (t === 1 || t === 3 || t === 4 || t === 8) && !isKeptLive(node);
}

// 32-bit string hashes, two lanes (a 53-bit fingerprint in all).
function hashText(s, seed) {
  let h = seed >>> 0;
  for (let i = 0; i < s.length; i++) h = Math.imul(h ^ s.charCodeAt(i), 16777619);
  return h >>> 0;
}
const mix = (h, v) => Math.imul((h ^ v) >>> 0, 2246822519) >>> 0;

// The children a fingerprint and a merge look at: kept live elements are
// left out; templates are compared without theirs.
function includedChildren(node) {
  if (node.nodeType !== 1 || node.localName === "template") return [];
  const out = [];
  for (let c = node.firstChild; c; c = c.nextSibling) if (included(c)) out.push(c);
  return out;
}

// The attribute value a page means: local runtime addresses stand for the
// hosted ones they replaced.
function meantValue(el, name, value, runtimeMap) {
  if (runtimeMap && ((name === "src" && el.localName === "script") || (name === "href" && el.localName === "link")))
    return originalAddress(value, runtimeMap);
  return value;
}

function ownFingerprint(node, runtimeMap) {
  if (node.nodeType !== 1) {
    const t = (node.nodeType === 8 ? "c" : "t") + node.data;
    return [hashText(t, 2166136261), hashText(t, 3735928559)];
  }
  const tag = (node.namespaceURI || "") + " " + node.localName;
  let a = hashText(tag, 2166136261);
  let b = hashText(tag, 3735928559);
  // Attributes in any order: their hashes are summed.
  let sa = 0;
  let sb = 0;
  const root = node.parentNode && node.parentNode.nodeType === 9;
  const added = servingAttributes(node, runtimeMap);
  for (const at of node.attributes) {
    if (root && SERVING_MARKS.includes(at.name)) continue;
    // What serving gave the runtime's script (to defer it, or because its
    // text is in the page) is not the page's.
    if (!at.namespaceURI && added.includes(at.name)) continue;
    // An ephemeral attribute's words are each tab's own: only its presence counts.
    const value = at.name === "ephemeral" && !at.namespaceURI ? "" : meantValue(node, at.name, at.value, runtimeMap);
    const t = (at.namespaceURI || "") + " " + at.name + "=" + value;
    sa = (sa + hashText(t, 2166136261)) >>> 0;
    sb = (sb + hashText(t, 3735928559)) >>> 0;
  }
  a = mix(a, sa);
  b = mix(b, sb);
  if (node.localName === "template" && node.content) {
    const inner = node.innerHTML;
    a = mix(a, hashText(inner, 2166136261));
    b = mix(b, hashText(inner, 3735928559));
  }
  return [a, b];
}

// Fingerprints of root and every included node below it, in one pass
// (children before parents): a Map from node to a number.
export function fingerprints(root, runtimeMap) {
  const out = new Map();
  const stack = [[root, false]];
  while (stack.length) {
    const [node, done] = stack.pop();
    if (!done) {
      stack.push([node, true]);
      for (const c of includedChildren(node)) stack.push([c, false]);
      continue;
    }
    let [a, b] = ownFingerprint(node, runtimeMap);
    for (const c of includedChildren(node)) {
      const f = out.get(c);
      a = mix(a, f % 4294967296);
      b = mix(b, Math.floor(f / 4294967296));
    }
    out.set(node, (b & 2097151) * 4294967296 + a);
  }
  return out;
}

// What pairs two nodes of which neither is an exact copy of the other.
function shapeKey(node) {
  if (node.nodeType !== 1) return "#" + node.nodeType;
  const id = node.getAttribute("id");
  return (node.namespaceURI || "") + " " + node.localName + (id ? "#" + id : "");
}

// Takes the first unused index from a queue of indexes (queue.pos is its read point).
function takeFrom(queue, used) {
  if (!queue) return -1;
  while (queue.pos < queue.length) {
    const i = queue[queue.pos++];
    if (!used[i]) return i;
  }
  return -1;
}

function queuesBy(nodes, keyOf) {
  const m = new Map();
  nodes.forEach((n, i) => {
    const k = keyOf(n);
    let q = m.get(k);
    if (!q) {
      q = [];
      q.pos = 0;
      m.set(k, q);
    }
    q.push(i);
  });
  return m;
}

// An ephemeral attribute present in both keeps this tab's words.
function mergeAttributes(cur, next, isRoot) {
  const ephemeral = cur.hasAttribute("ephemeral") && next.hasAttribute("ephemeral");
  for (const at of next.attributes) {
    if (isRoot && KEPT_ROOT_MARKS.has(at.name)) continue;
    if (ephemeral && at.name === "ephemeral") continue;
    const have = at.namespaceURI ? cur.getAttributeNS(at.namespaceURI, at.localName) : cur.getAttribute(at.name);
    if (have === at.value) continue;
    if (at.namespaceURI) cur.setAttributeNS(at.namespaceURI, at.name, at.value);
    else cur.setAttribute(at.name, at.value);
  }
  for (const at of [...cur.attributes]) {
    if (isRoot && KEPT_ROOT_MARKS.has(at.name)) continue;
    const there = at.namespaceURI ? next.hasAttributeNS(at.namespaceURI, at.localName) : next.hasAttribute(at.name);
    if (!there) cur.removeAttributeNode(at);
  }
}

// A persist control shows the value its markup now holds.
function showPersisted(el) {
  const tag = el.localName;
  if (tag === "input" && (el.type === "checkbox" || el.type === "radio")) el.checked = el.hasAttribute("checked");
  else if (tag === "input") el.value = el.getAttribute("value") || "";
  else if (tag === "textarea") el.value = el.textContent;
  else if (tag === "select") for (const o of el.options) o.selected = o.hasAttribute("selected");
}

// Makes doc's page equal to nextDoc's (a parsed copy of the page), keeping
// what did not change and the live elements that are never saved. Returns
// the new copy's fingerprint.
export function mergePage(doc, nextDoc, runtimeMap) {
  const curRoot = doc.documentElement;
  const nextRoot = nextDoc.documentElement;
  const fc = fingerprints(curRoot, runtimeMap);
  const fn = fingerprints(nextRoot, runtimeMap);
  const persisted = [];
  const pairs = [[curRoot, nextRoot]];
  while (pairs.length) {
    const [cur, next] = pairs.pop();
    if (cur.nodeType !== 1) {
      if (cur.data !== next.data) cur.data = next.data;
      continue;
    }
    mergeAttributes(cur, next, cur === curRoot);
    if (cur.hasAttribute("persist")) persisted.push(cur);
    if (fc.get(cur) === fn.get(next)) continue;
    if (cur.localName === "template") {
      if (cur.content && next.content) cur.content.replaceChildren(doc.importNode(next.content, true));
      continue;
    }

    const have = includedChildren(cur);
    const want = includedChildren(next);
    const used = new Array(have.length).fill(false);
    const match = new Array(want.length).fill(null);
    // Exact copies first, then nodes of the same kind, in order.
    const exact = queuesBy(have, (n) => fc.get(n));
    want.forEach((w, i) => {
      const j = takeFrom(exact.get(fn.get(w)), used);
      if (j >= 0) {
        used[j] = true;
        match[i] = have[j];
      }
    });
    const alike = queuesBy(have, shapeKey);
    want.forEach((w, i) => {
      if (match[i]) return;
      const j = takeFrom(alike.get(shapeKey(w)), used);
      if (j < 0) return;
      used[j] = true;
      match[i] = have[j];
      pairs.push([have[j], w]);
    });
    have.forEach((h, j) => used[j] || h.remove());
    let at = cur.firstChild;
    want.forEach((w, i) => {
      const node = match[i] || doc.importNode(w, true);
      while (at && !included(at)) at = at.nextSibling;
      if (node === at) at = at.nextSibling;
      else cur.insertBefore(node, at);
    });
  }
  for (const el of persisted) showPersisted(el);
  return fn.get(nextRoot);
}
