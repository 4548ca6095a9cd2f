import { h } from "../dom.js";
import { formatBytes } from "../format.js";
import { TEMPLATE_PAGES } from "../templates.js";
import { templateFileName, documentFolders } from "../newdoc.js";

// New document: a template into a chosen folder, then opened.
export function newView(ctx, page) {
  const root = h("section", { class: "page new" }, h("h1", {}, "New document"));
  const gallery = h("div", { class: "gallery" });
  const select = h("select", { "aria-label": "Folder" });
  const status = h("p", { class: "note", role: "status" });
  let chosenFolder = page.id || "";
  root.append(h("label", { class: "field" }, h("span", { class: "label" }, "Folder"), select), gallery, status);

  async function loadCards() {
    const { status: code, body } = await ctx.client.getJSON("/api/app/templates");
    if (code !== 200 || !body) {
      status.textContent = "The templates can't be shown right now.";
      return;
    }
    gallery.replaceChildren(...(body.templates || []).map(card));
  }

  function card(t) {
    const page = TEMPLATE_PAGES[t.id];
    const usable = t.singleFile && typeof page === "string";
    return h(
      "article",
      { class: "card template" + (usable ? "" : " unavailable"), dataset: { template: t.id } },
      h("img", { src: t.thumbnail, alt: "", width: 240, height: 160 }),
      h("h2", {}, t.name),
      h("p", {}, t.description),
      h("p", { class: "muted small" }, usable ? formatBytes(t.sizeBytes) : t.id === "blockeditor" ? "Needs the block editor, which this version of Fernwick doesn't include." : "Not available in this version of Fernwick."),
      h("button", { type: "button", disabled: !usable, onclick: () => make(t.id, page) }, "Use " + t.name),
    );
  }

  async function make(id, text) {
    const folder = select.value;
    if (!folder) {
      status.textContent = "Choose a trusted or served folder first.";
      return;
    }
    const file = new File([text], templateFileName(id), { type: "text/html" });
    status.textContent = "Making the document\u2026";
    const r = await ctx.client.upload(folder, "", [file]);
    if (r.status === 0) {
      status.textContent = "Fernwick isn't answering. Try again.";
      return;
    }
    const made = r.status === 200 && r.body && (r.body.uploaded || [])[0];
    if (!made) {
      status.textContent = (r.body && r.body.error) || "The document couldn't be made.";
      return;
    }
    status.replaceChildren("Made ", h("a", { href: made.open, target: "_blank", rel: "noopener" }, made.name), ".");
    if (made.open) ctx.openTab(made.open);
  }

  select.addEventListener("change", () => (chosenFolder = select.value));
  loadCards();
  return {
    root,
    update(s) {
      const folders = documentFolders(s.folders);
      if (!chosenFolder && folders.length) chosenFolder = folders[0].id;
      select.replaceChildren(
        ...(folders.length ? [] : [h("option", { value: "" }, "No trusted or served folder")]),
        ...folders.map((f) => h("option", { value: f.id, selected: f.id === chosenFolder }, `${f.name} (${f.displayPath || f.path})`)),
      );
    },
  };
}
