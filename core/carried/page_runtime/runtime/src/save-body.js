import { originalAddress, servingAttributes } from "./runtime-urls.js";

// The text a save sends: the doctype and the page's markup without no-save
// elements, with every ephemeral attribute back at the words the page was
// loaded with (they are this tab's own state, never saved), and with every
// local runtime address turned back into the address the page was written
// with. ephemeralAtLoad(el) gives an element's words at load (undefined for
// an element that came later: its attribute is saved empty).
//
// The copy is made in an inert document (a template's): custom elements are
// not constructed again and media or images are not fetched for it. Such a
// document runs no scripts, so it would write a noscript element's text as
// escaped text: each noscript is written as the page's own document writes it.
export function saveBody(doc, runtimeMap, ephemeralAtLoad = () => undefined) {
  const inert = doc.createElement("template").content.ownerDocument;
  return doctypeText(doc.doctype) + writeNode(inert, doc.documentElement, runtimeMap, ephemeralAtLoad);
}

const NO_SAVE = "[no-save], [wisp~='no-save']";
// The attributes NO_SAVE looks at.
const NO_SAVE_MARKS = new Set(["no-save", "wisp"]);

function isInsideNoSave(el) {
  return !!el.closest(NO_SAVE);
}

// el and the elements below it that match sel, in document order.
function selfAndBelow(el, sel) {
  const out = el.matches(sel) ? [el] : [];
  for (const e of el.querySelectorAll(sel)) out.push(e);
  return out;
}

// What a save changes in an element: anything else is written as it stands.
const SPECIAL = NO_SAVE + ", [ephemeral], noscript, script[src], link[href]";

// The saved text of one node of the page (an element with everything in it,
// a text or a comment), copied into the inert document inert.
function writeNode(inert, node, runtimeMap, ephemeralAtLoad) {
  if (node.nodeType !== 1) {
    // Text and comments as the serializer writes them, without a copy.
    if (node.nodeType === 8) return "<!--" + node.data + "-->";
    if (node.nodeType === 3 && !(node.parentNode && RAW_TEXT.has(node.parentNode.localName))) return escapeText(node.data);
    const wrap = inert.createElement("div");
    wrap.appendChild(inert.importNode(node, false));
    return wrap.innerHTML;
  }
  if (isInsideNoSave(node)) return "";
  if (node.localName === "noscript") return node.outerHTML;
  // Nothing to change: the page's own document writes it as a save would
  // (only noscript elements are written differently in an inert document).
  if (!node.matches(SPECIAL) && !node.querySelector(SPECIAL)) return node.outerHTML;
  const copy = inert.importNode(node, true);
  const noscripts = [...node.querySelectorAll("noscript")];
  const mark = noscripts.length ? "wisp-noscript-" + markWord(node.ownerDocument) + "-" : "";
  copy.querySelectorAll("noscript").forEach((el, i) => el.replaceWith(inert.createComment(mark + i)));
  for (const el of copy.querySelectorAll(NO_SAVE)) el.remove();
  const live = selfAndBelow(node, "[ephemeral]");
  const copies = selfAndBelow(copy, "[ephemeral]");
  // No-save elements and noscript elements are gone from the copy: pair the
  // rest in order.
  let i = 0;
  for (const el of live) {
    if (i >= copies.length) break;
    if (el.localName === "noscript" || el.closest("noscript") || isInsideNoSave(el)) continue;
    const words = ephemeralAtLoad(el);
    copies[i++].setAttribute("ephemeral", words === undefined ? "" : words);
  }
  for (const [sel, attr] of [["script[src]", "src"], ["link[href]", "href"]]) {
    for (const el of selfAndBelow(copy, sel)) {
      for (const a of servingAttributes(el, runtimeMap)) el.removeAttribute(a);
      const v = el.getAttribute(attr);
      const o = originalAddress(v, runtimeMap);
      if (o !== v) el.setAttribute(attr, o);
    }
  }
  let html = copy.outerHTML;
  if (mark) {
    const parts = html.split("<!--" + mark);
    html = parts[0];
    for (let k = 1; k < parts.length; k++) {
      const end = parts[k].indexOf("-->");
      const el = noscripts[Number(parts[k].slice(0, end))];
      html += (el && !isInsideNoSave(el) ? el.outerHTML : "") + parts[k].slice(end + 3);
    }
  }
  return html;
}

// Elements whose text the serializer writes as it stands (noscript is
// written by the page's own document, which runs scripts).
const RAW_TEXT = new Set(["style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext", "noscript"]);

// Text as the serializer escapes it outside attributes.
function escapeText(t) {
  if (!/[&<>\u00a0]/.test(t)) return t;
  return t.replace(/&/g, "&amp;").replace(/\u00a0/g, "&nbsp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
}

// The start tag of el as a save writes it (attributes as they stand).
function startTag(inert, el) {
  const text = inert.importNode(el, false).outerHTML;
  return text.slice(0, text.length - ("</" + el.localName + ">").length);
}

// A word no page holds by chance, for the places of noscript elements.
function markWord(doc) {
  const c = doc.defaultView && doc.defaultView.crypto;
  return c && c.randomUUID ? c.randomUUID() : String(Date.now()) + String(Math.random()).slice(2);
}

// The same text as saveBody, kept up to date piece by piece: the text of
// each node directly in the body is kept until a change in it is reported
// (touched, with the page's mutation records, every one of them, before each
// write), so a save of a large page writes again only what changed. A node
// holding a template is always written afresh (changes to a template's
// content are not reported), and so is a page whose html or body element is
// itself no-save or ephemeral, or whose body is not where a page has it.
// The texts are filled in idle time from when the page has loaded, a slice
// at a time, so that the first save after the page loads pays no more than
// later ones; while more than MISSING_MAX nodes still have no kept text, a
// write is made in one piece (and the filling goes on after it). The kept
// texts of up to RUN_NODES nodes that follow each other are
// kept joined too (a run), until a change in one of them is reported or
// they no longer follow each other, so that a write joins a few hundred
// texts, not one for each node of the body. A run stays valid only while
// no node is added or removed next to or among its nodes (so its nodes
// still follow each other without being walked). Runs are made in idle
// time too, after the texts, and by writes.
const MISSING_MAX = 64;
// A slice of filling lasts the idle time the browser offers (at most the
// 50 ms it ever offers), and at least FILL_SLICE_MS when it offers none.
const FILL_SLICE_MS = 8;
const RUN_NODES = 256;
// How many runs one write makes at most (a write after many runs were
// broken would otherwise join every text of the page twice in one go); the
// rest go text by text until idle time or later writes make their runs.
const RUNS_MADE_MAX = 32;

export function createPageWriter(doc, runtimeMap, ephemeralAtLoad = () => undefined) {
  let kept = new WeakMap(); // node in the body -> its saved text
  // The node a run starts with -> the run: {nodes, text, valid}; a node ->
  // the one run it is in that may be valid.
  let runs = new WeakMap();
  let runOf = new WeakMap();
  let afresh = false;
  let filling = false;
  const win = doc.defaultView;
  const later = (fn) =>
    win && typeof win.requestIdleCallback === "function" ? win.requestIdleCallback(fn, { timeout: 1000 }) : setTimeout(fn, 50);

  const cacheable = (k) => k.nodeType !== 1 || (k.localName !== "template" && !k.querySelector("template"));

  // The saved text of k, a node in the body (outside=true: the body is
  // inside a no-save element). An element with no element in it that a save
  // writes as it stands is written by the page's own document at once.
  function childText(inert, k, outside) {
    if (!outside && k.nodeType === 1 && k.firstElementChild === null && !k.matches(SPECIAL)) return k.outerHTML;
    return writeNode(inert, k, runtimeMap, ephemeralAtLoad);
  }

  // Fills in kept texts in idle time, a slice at a time, and joins them
  // into runs, until no text is missing and every node that has one is in
  // a valid run. Each slice goes on from the node the last one stopped at; a
  // pass that did not start at the first node is followed by one that does.
  // Started once the page has loaded, so that the first save after that
  // finds the texts and runs a later save finds.
  function fill() {
    if (filling) return;
    filling = true;
    let from = null;
    later(function step(deadline) {
      const body = doc.body;
      const offered = deadline && typeof deadline.timeRemaining === "function" ? deadline.timeRemaining() : 0;
      const until = Date.now() + Math.max(FILL_SLICE_MS, Math.min(offered, 50));
      const inert = doc.createElement("template").content.ownerDocument;
      const outside = !!body && isInsideNoSave(body);
      const start = from && from.parentNode === body ? from : body ? body.firstChild : null;
      from = null;
      for (let k = start; k; ) {
        const after = runAfter(k);
        if (after !== undefined) {
          k = after;
          continue;
        }
        if (Date.now() >= until) {
          from = k;
          break;
        }
        // The texts of k and of the nodes after it, up to a run's worth or
        // the next valid run; then the run from k (in the next slice when
        // this one ends on the way).
        let late = false;
        for (let m = k, n = 0; m && n < RUN_NODES; m = m.nextSibling, n++) {
          if (n > 0 && runAfter(m) !== undefined) break;
          if ((n & 31) === 31 && Date.now() >= until) {
            late = true;
            break;
          }
          if (kept.has(m)) continue;
          if (!cacheable(m)) break;
          kept.set(m, childText(inert, m, outside));
        }
        if (late) {
          from = k;
          break;
        }
        const text = kept.get(k);
        k = text === undefined ? k.nextSibling : newRun(k, text, null);
      }
      if (!from && body && start !== body.firstChild && start) from = body.firstChild;
      if (from) later(step);
      else filling = false;
    });
  }

  const breakRun = (n) => {
    const run = n && runOf.get(n);
    if (run) run.valid = false;
  };

  function touched(records) {
    const body = doc.body;
    for (const r of records) {
      let n = r.target;
      if (r.type === "childList") {
        breakRun(r.previousSibling);
        breakRun(r.nextSibling);
        r.addedNodes.forEach(breakRun);
        r.removedNodes.forEach(breakRun);
      }
      // A kept text depends on the elements above its node only through
      // their no-save marks: the html and body elements' own no-save marks
      // change how all is written, their other attributes (the entity tag
      // each save's answer puts on the html element among them) and their
      // children being added or removed change no kept text.
      if (n === doc.documentElement || n === body || n === doc) {
        if (r.type === "attributes" && NO_SAVE_MARKS.has(r.attributeName)) afresh = true;
        continue;
      }
      while (n && n.parentNode && n.parentNode !== body) n = n.parentNode;
      if (!n) continue;
      kept.delete(n);
      breakRun(n);
    }
  }

  // The node after the valid run that starts at k (null after the last node
  // of the body); undefined when there is no such run.
  function runAfter(k) {
    const run = runs.get(k);
    return run && run.valid ? run.nodes[run.nodes.length - 1].nextSibling : undefined;
  }

  // A run of k (whose kept text is text) and the nodes after it that have
  // kept texts, up to the start of another valid run; its text goes to
  // parts (when given). Answers the node after it.
  function newRun(k, text, parts) {
    const nodes = [k];
    const texts = [text];
    let m = k.nextSibling;
    for (; m && nodes.length < RUN_NODES; m = m.nextSibling) {
      const t = kept.get(m);
      if (t === undefined) break;
      const other = runs.get(m);
      if (other && other.valid) break;
      nodes.push(m);
      texts.push(t);
    }
    const run = { nodes, text: texts.join(""), valid: true };
    for (const n of nodes) {
      const old = runOf.get(n);
      if (old) old.valid = false;
      runOf.set(n, run);
    }
    runs.set(k, run);
    if (parts) parts.push(run.text);
    return m;
  }

  function write() {
    const root = doc.documentElement;
    const body = doc.body;
    if (!body || body.parentNode !== root || isInsideNoSave(body) || body.hasAttribute("ephemeral") ||
        root.hasAttribute("ephemeral"))
      return saveBody(doc, runtimeMap, ephemeralAtLoad);
    if (afresh) {
      kept = new WeakMap();
      runs = new WeakMap();
      runOf = new WeakMap();
      afresh = false;
    }
    let missing = 0;
    for (let k = body.firstChild; k && missing <= MISSING_MAX; ) {
      const after = runAfter(k);
      if (after !== undefined) {
        k = after;
        continue;
      }
      if (!kept.has(k)) missing++;
      k = k.nextSibling;
    }
    const inert = doc.createElement("template").content.ownerDocument;
    const parts = [doctypeText(doc.doctype), startTag(inert, root)];
    if (missing > MISSING_MAX) {
      // Each of the html element's children in one piece (a body with
      // nothing a save changes is the page's own serialization of it), the
      // body's nodes' texts filled in idle time after.
      fill();
      for (const c of root.childNodes) parts.push(writeNode(inert, c, runtimeMap, ephemeralAtLoad));
      parts.push("</" + root.localName + ">");
      return parts.join("");
    }
    for (const c of root.childNodes) {
      if (c !== body) {
        parts.push(writeNode(inert, c, runtimeMap, ephemeralAtLoad));
        continue;
      }
      parts.push(startTag(inert, body));
      let made = 0;
      for (let k = body.firstChild; k; ) {
        const after = runAfter(k);
        if (after !== undefined) {
          parts.push(runs.get(k).text);
          k = after;
          continue;
        }
        let text = kept.get(k);
        if (text === undefined) {
          text = childText(inert, k, false);
          if (!cacheable(k)) {
            parts.push(text);
            k = k.nextSibling;
            continue;
          }
          kept.set(k, text);
        }
        if (made >= RUNS_MADE_MAX) {
          parts.push(text);
          k = k.nextSibling;
          continue;
        }
        made++;
        k = newRun(k, text, parts);
      }
      parts.push("</body>");
      // The runs this write did not make are made in idle time.
      if (made >= RUNS_MADE_MAX) fill();
    }
    parts.push("</" + root.localName + ">");
    return parts.join("");
  }

  // Filling starts once the page has loaded (it never holds up the load),
  // or with a write before then.
  if (!win || doc.readyState === "complete") fill();
  else win.addEventListener("load", () => fill(), { once: true });
  return { touched, write };
}

export function doctypeText(dt) {
  if (!dt) return "";
  let s = "<!DOCTYPE " + dt.name;
  if (dt.publicId) s += ` PUBLIC "${dt.publicId}"`;
  if (dt.systemId) s += (dt.publicId ? "" : " SYSTEM") + ` "${dt.systemId}"`;
  return s + ">";
}
