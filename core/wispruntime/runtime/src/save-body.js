import { originalAddress } from "./runtime-urls.js";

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
  const root = inert.importNode(doc.documentElement, true);
  const noscripts = [...doc.documentElement.querySelectorAll("noscript")];
  const mark = noscripts.length ? "wisp-noscript-" + markWord(doc) + "-" : "";
  root.querySelectorAll("noscript").forEach((el, i) => el.replaceWith(inert.createComment(mark + i)));
  for (const el of root.querySelectorAll("[no-save], [wisp~='no-save']")) el.remove();
  const live = doc.querySelectorAll("[ephemeral]");
  const copies = root.querySelectorAll("[ephemeral]");
  // No-save elements are gone from the copy: pair the rest in order.
  let i = 0;
  for (const el of live) {
    if (i >= copies.length) break;
    if (isInsideNoSave(el)) continue;
    const words = ephemeralAtLoad(el);
    copies[i++].setAttribute("ephemeral", words === undefined ? "" : words);
  }
  for (const [sel, attr] of [["script[src]", "src"], ["link[href]", "href"]]) {
    for (const el of root.querySelectorAll(sel)) {
      const v = el.getAttribute(attr);
      const o = originalAddress(v, runtimeMap);
      if (o !== v) el.setAttribute(attr, o);
    }
  }
  let html = root.outerHTML;
  if (mark) {
    const parts = html.split("<!--" + mark);
    html = parts[0];
    for (let k = 1; k < parts.length; k++) {
      const end = parts[k].indexOf("-->");
      const el = noscripts[Number(parts[k].slice(0, end))];
      html += (el && !isInsideNoSave(el) ? el.outerHTML : "") + parts[k].slice(end + 3);
    }
  }
  return doctypeText(doc.doctype) + html;
}

// A word no page holds by chance, for the places of noscript elements.
function markWord(doc) {
  const c = doc.defaultView && doc.defaultView.crypto;
  return c && c.randomUUID ? c.randomUUID() : String(Date.now()) + String(Math.random()).slice(2);
}

function isInsideNoSave(el) {
  return !!el.closest("[no-save], [wisp~='no-save']");
}

export function doctypeText(dt) {
  if (!dt) return "";
  let s = "<!DOCTYPE " + dt.name;
  if (dt.publicId) s += ` PUBLIC "${dt.publicId}"`;
  if (dt.systemId) s += (dt.publicId ? "" : " SYSTEM") + ` "${dt.systemId}"`;
  return s + ">";
}
