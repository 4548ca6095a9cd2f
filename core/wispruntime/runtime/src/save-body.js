import { originalAddress } from "./runtime-urls.js";

// The text a save sends: the doctype and the page's markup without no-save
// elements, without the values of ephemeral elements, and with every local
// runtime address turned back into the address the page was written with.
export function saveBody(doc, runtimeMap) {
  const root = doc.documentElement.cloneNode(true);
  for (const el of root.querySelectorAll("[no-save], [wisp~='no-save']")) el.remove();
  for (const el of root.querySelectorAll("[ephemeral]")) {
    el.replaceChildren();
    for (const a of ["value", "checked", "selected"]) el.removeAttribute(a);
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

export function doctypeText(dt) {
  if (!dt) return "";
  let s = "<!DOCTYPE " + dt.name;
  if (dt.publicId) s += ` PUBLIC "${dt.publicId}"`;
  if (dt.systemId) s += (dt.publicId ? "" : " SYSTEM") + ` "${dt.systemId}"`;
  return s + ">";
}
