// The dashboard's page paths and what each one shows.

const PAGE =
  /^\/(roots\/[^/]+\/(files|document|new)|recent|new|needs-you|panel|recent\/[^/]+\/versions|trusted\/[^/]+\/files|synced\/[^/]+\/history|settings(\/(general|ai|files|folders|programs|apps|updates|advanced|sync))?|settings\/(folders|programs)\/[^/]+)?$/;

export const SETTINGS_PANES = ["general", "ai", "files", "folders", "programs", "apps", "updates", "advanced", "sync"];

const decode = (s) => {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
};

// The page of a path: {name, id?, pane?} or null when it is no page.
export function matchPage(path) {
  if (!PAGE.test(path)) return null;
  const parts = path.split("/").slice(1).map(decode);
  if (path === "/") return { name: "summary" };
  const [a, b, c] = parts;
  switch (a) {
    case "recent":
      return parts.length === 1 ? { name: "recent" } : { name: "versions", id: b };
    case "new":
      return { name: "new" };
    case "needs-you":
      return { name: "needs-you" };
    case "panel":
      return { name: "panel" };
    case "roots":
      return { name: c === "files" ? "files" : c === "document" ? "served-document" : "new", id: b, served: true };
    case "trusted":
      return { name: "files", id: b, served: false };
    case "synced":
      return { name: "history", id: b };
    case "settings":
      if (parts.length === 3) return { name: b === "folders" ? "settings-folder" : "settings-program", id: c };
      return { name: "settings", pane: b || "general" };
  }
  return null;
}

// The path of a page, its segments escaped.
export function pagePath(...segments) {
  return "/" + segments.map((s) => encodeURIComponent(s)).join("/");
}

// A document's path inside its folder, as far as the snapshot tells it:
// from its address under the served folder's, else from where it lives
// below a folder of this computer; null when neither says.
export function documentRel(doc, folder) {
  if (doc.url && folder.url && folder.url.endsWith("/") && doc.url.startsWith(folder.url)) {
    const rest = doc.url.slice(folder.url.length).split(/[?#]/)[0];
    if (rest) return rest.split("/").map(decode).join("/");
  }
  if (folder.origin && folder.origin.kind && folder.origin.kind !== "local") return null;
  const place = doc.place || "";
  const base = folder.displayPath || "";
  if (!base || !doc.name) return null;
  if (place === base) return doc.name;
  const prefix = base.endsWith("/") ? base : base + "/";
  return place.startsWith(prefix) ? place.slice(prefix.length) + "/" + doc.name : null;
}

// The dashboard page of a document's versions: inside its served folder
// when it lies in one, else among the recent documents.
export function versionsRoute(doc, folders) {
  const folder = (folders || []).find((f) => f.id === doc.folderID);
  if (folder && folder.served) {
    const rel = documentRel(doc, folder);
    if (rel) return pagePath("roots", folder.id, "document") + "?" + new URLSearchParams({ path: rel }).toString() + "&panel=versions";
  }
  return pagePath("recent", doc.id, "versions");
}
