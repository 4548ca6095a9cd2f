import { originalAddress } from "./runtime-urls.js";

// The text a save sends: the doctype and the page's markup without no-save
// elements, with every ephemeral attribute back at the words the page was
// loaded with (they are this tab's own state, never saved), and with every
// local runtime address turned back into the address the page was written
// with. ephemeralAtLoad(el) gives an element's words at load (undefined for
// an element that came later: its attribute is saved empty).
//
// The copy is made in an inert document (a template's): custom elements are
// not constructed again and media or images are not fetched for it.
export function saveBody(doc, runtimeMap, ephemeralAtLoad = () => undefined) {
  const inert = doc.createElement("template").content.ownerDocument;
  const root = inert.importNode(doc.documentElement, true);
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
  return doctypeText(doc.doctype) + root.outerHTML;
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
