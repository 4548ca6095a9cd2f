import { h } from "../dom.js";
import { plural } from "../format.js";
import { pagePath, versionsRoute } from "../routes.js";

export function summaryView(ctx) {
  const root = h("section", { class: "page summary" });
  const update = (s) => {
    const waiting = (s.waiting || []).length;
    const docs = s.documents || [];
    const folders = s.folders || [];
    root.replaceChildren(
      h("h1", {}, "Summary"),
      h(
        "div",
        { class: "cards" },
        h("a", { class: "card stat", href: "/needs-you" }, h("strong", {}, String(waiting)), h("span", {}, "Needs you")),
        h("a", { class: "card stat", href: "/recent" }, h("strong", {}, String(docs.length)), h("span", {}, "Recent documents")),
        h("a", { class: "card stat", href: "/settings/folders" }, h("strong", {}, String(folders.length)), h("span", {}, "Folders")),
        h("a", { class: "card stat", href: "/new" }, h("strong", {}, "+"), h("span", {}, "New document")),
      ),
      h("h2", {}, "Recent"),
      docs.length
        ? h(
            "ul",
            { class: "rows" },
            docs.slice(0, 5).map((d) =>
              h(
                "li",
                {},
                h("a", { href: versionsRoute(d, s.folders) }, d.name),
                h("span", { class: "muted" }, " ", d.place || "", " · ", plural(d.versionsKept || 0, "version", "versions")),
              ),
            ),
          )
        : h("p", { class: "muted" }, "No documents opened yet."),
      h("h2", {}, "Folders"),
      folders.length
        ? h(
            "ul",
            { class: "rows" },
            folders.map((f) =>
              h(
                "li",
                {},
                h("a", { href: filesPath(f) }, f.name),
                h("span", { class: "muted" }, " ", f.displayPath || "", f.served ? (f.mounting ? " · served, opening…" : " · served") : "", f.synced ? " · synced" : ""),
              ),
            ),
          )
        : noFolders(),
      h("p", { class: "muted small" }, `Fernwick ${(s.host && s.host.version) || ""} on port ${(s.host && s.host.port) || ""}`),
    );
  };
  return { root, update };
}

// The files page of a folder: a serving folder's root page, else its trusted one.
export function filesPath(f) {
  return f.served && f.url ? pagePath("roots", f.id, "files") : pagePath("trusted", f.id, "files");
}

// What an empty folder list says, with how to add the first folder.
export function noFolders() {
  return h(
    "p",
    { class: "muted empty-folders" },
    "No folders yet. To add one, run ",
    h("code", {}, "fernwick serve <folder>"),
    " in a terminal: the folder is trusted and served, and its pages show up here.",
  );
}
