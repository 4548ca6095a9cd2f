import { h } from "../dom.js";
import { formatTime, plural } from "../format.js";
import { pagePath, versionsRoute } from "../routes.js";
import { actionButton } from "../controls.js";

export function recentView(ctx) {
  const root = h("section", { class: "page recent" });
  const update = (s) => {
    const docs = s.documents || [];
    root.replaceChildren(
      h("h1", {}, "Recent documents"),
      docs.length
        ? h(
            "table",
            { class: "list" },
            h("thead", {}, h("tr", {}, h("th", {}, "Name"), h("th", {}, "Where"), h("th", {}, "Opened"), h("th", {}, "Versions"), h("th", {}, ""))),
            h(
              "tbody",
              {},
              docs.map((d) =>
                h(
                  "tr",
                  { dataset: { id: d.id } },
                  h("td", {}, h("a", { href: versionsRoute(d, s.folders) }, d.name), d.fileMissing ? h("span", { class: "badge" }, "missing") : null),
                  h("td", { class: "muted" }, d.place || ""),
                  h("td", { class: "muted" }, formatTime(d.openedAt)),
                  h("td", { class: "count" }, plural(d.versionsKept || 0, "version", "versions")),
                  h("td", {}, actionButton(ctx, "Open", "document.open", () => ({ id: d.id })), actionButton(ctx, "Forget", "document.forget", () => ({ id: d.id }))),
                ),
              ),
            ),
          )
        : h("p", { class: "muted" }, "No documents opened yet."),
    );
  };
  return { root, update };
}
