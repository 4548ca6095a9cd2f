// The small notice a page shows when a save could not be written or its
// file changed. It is the runtime's own: never saved and never an edit.
// kind names what it tells, so that a later word on that matter removes only
// its own notice.
//
// It stands at the top of the page's body, in the flow, so that it covers
// none of the page where the page begins (it stays in view at the top while
// the page scrolls), and it comes first in the focus order. Notices that ask
// for nothing are a polite status; the others an alert.
const QUIET_KINDS = new Set(["failing", "incoming", "notice"]);
const BANNER_STYLE =
  "position:sticky;top:0;left:0;right:0;z-index:2147483646;box-sizing:border-box;width:100%;margin:0;" +
  "display:flex;flex-wrap:wrap;align-items:center;gap:6px 10px;padding:8px 12px;" +
  "background:#fff4e5;color:#222;border-bottom:1px solid #e0a040;font:14px/1.4 system-ui,sans-serif;text-align:left";

export function showBanner(doc, message, actions = [], kind = "save") {
  let box = doc.getElementById("wisp-save-banner");
  if (!box) {
    box = doc.createElement("div");
    box.id = "wisp-save-banner";
    box.setAttribute("wisp", "no-save no-watch");
    box.setAttribute("wisp-owned", "");
    box.style.cssText = BANNER_STYLE;
    const parent = doc.body || doc.documentElement;
    parent.insertBefore(box, parent.firstChild);
  }
  box.setAttribute("role", QUIET_KINDS.has(kind) ? "status" : "alert");
  box.setAttribute("aria-live", QUIET_KINDS.has(kind) ? "polite" : "assertive");
  box.replaceChildren();
  box.setAttribute("data-kind", kind);
  const text = doc.createElement("span");
  text.className = "wisp-save-banner-text";
  text.textContent = message;
  text.style.cssText = "flex:1 1 16em;min-width:0";
  box.appendChild(text);
  for (const { label, run } of actions) {
    const b = doc.createElement("button");
    b.type = "button";
    b.textContent = label;
    b.style.cssText = "font:inherit;padding:2px 10px;cursor:pointer";
    b.addEventListener("click", run);
    box.appendChild(b);
  }
  return box;
}

// Removes the notice; with kind, only a notice of that kind.
export function hideBanner(doc, kind) {
  const box = doc.getElementById("wisp-save-banner");
  if (box && (kind === undefined || box.getAttribute("data-kind") === kind)) box.remove();
}

export function bannerKind(doc) {
  const box = doc.getElementById("wisp-save-banner");
  return box ? box.getAttribute("data-kind") : null;
}
