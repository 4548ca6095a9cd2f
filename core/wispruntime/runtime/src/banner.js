// The small notice a page shows when a save could not be written or its
// file changed. It is the runtime's own: never saved and never an edit.
// kind names what it tells, so that a later word on that matter removes only
// its own notice.
export function showBanner(doc, message, actions = [], kind = "save") {
  let box = doc.getElementById("wisp-save-banner");
  if (!box) {
    box = doc.createElement("div");
    box.id = "wisp-save-banner";
    box.setAttribute("wisp", "no-save no-watch");
    box.setAttribute("wisp-owned", "");
    box.setAttribute("role", "alert");
    box.style.cssText =
      "position:fixed;top:8px;left:50%;transform:translateX(-50%);z-index:2147483647;" +
      "background:#fff4e5;color:#222;border:1px solid #e0a040;border-radius:6px;padding:8px 12px;" +
      "font:14px system-ui,sans-serif;box-shadow:0 2px 8px rgba(0,0,0,.15)";
    (doc.body || doc.documentElement).appendChild(box);
  }
  box.replaceChildren();
  box.setAttribute("data-kind", kind);
  const text = doc.createElement("span");
  text.className = "wisp-save-banner-text";
  text.textContent = message;
  box.appendChild(text);
  for (const { label, run } of actions) {
    const b = doc.createElement("button");
    b.type = "button";
    b.textContent = label;
    b.style.marginLeft = "8px";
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
