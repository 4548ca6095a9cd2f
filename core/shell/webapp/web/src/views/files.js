import { h } from "../dom.js";
import { breadcrumbs, formatBytes, formatTime, plural } from "../format.js";
import { documentRel, pagePath } from "../routes.js";
import { keptFollower, servedVersionsApi, versionsPanel } from "./versions.js";

// A folder's files: breadcrumbs, the listing, upload by picker and by drop.
export function filesView(ctx, page) {
  const id = page.id;
  const api = `/api/app/folders/${encodeURIComponent(id)}`;
  const params = new URLSearchParams(ctx.search());
  let parent = params.get("parent") || "";
  const root = h("section", { class: "page files" });
  const heading = h("h1", {}, "Files");
  const crumbs = h("nav", { class: "crumbs", "aria-label": "Folder path" });
  const list = h("table", { class: "list" });
  const status = h("p", { class: "note", role: "status" });
  const picker = h("input", { type: "file", multiple: true, "aria-label": "Choose files to upload" });
  const drop = h("div", { class: "drop" }, "Drop files here to upload them, or ", h("label", { class: "pick" }, "choose files", picker));
  let folderName = "Folder";

  async function load() {
    const q = parent ? "?parent=" + encodeURIComponent(parent) : "";
    const { status: code, body } = await ctx.client.getJSON(`${api}/list${q}`);
    if (code !== 200 || !body) {
      list.replaceChildren();
      status.textContent = "This folder can't be shown. It may have moved or is no longer trusted.";
      return;
    }
    status.textContent = "";
    drawCrumbs();
    list.replaceChildren(
      h("thead", {}, h("tr", {}, h("th", {}, "Name"), h("th", {}, "Size"), h("th", {}, "Modified"))),
      h("tbody", {}, (body.items || []).map(row)),
    );
  }

  function drawCrumbs() {
    const parts = breadcrumbs(folderName, parent);
    crumbs.replaceChildren(
      ...parts.flatMap((c, i) => [
        ...(i ? [h("span", { class: "sep" }, " / ")] : []),
        i === parts.length - 1 ? h("span", {}, c.name) : h("a", { href: here(c.parent) }, c.name),
      ]),
    );
  }

  const here = (p) => ctx.path() + (p ? "?parent=" + encodeURIComponent(p) : "");

  function row(item) {
    let name;
    if (item.kind === "folder") name = h("a", { href: here(item.path), class: "folder" }, item.name + "/");
    else if (item.kind === "document" && item.open) name = h("a", { href: item.open, target: "_blank", rel: "noopener", class: "document" }, item.name);
    else name = h("span", {}, item.name);
    return h(
      "tr",
      { dataset: { path: item.path } },
      h("td", {}, name),
      h("td", { class: "muted" }, item.kind === "folder" ? "" : formatBytes(item.size)),
      h("td", { class: "muted" }, formatTime(item.modified)),
    );
  }

  async function send(files) {
    if (!files.length) return;
    status.textContent = `Uploading ${files.length === 1 ? files[0].name : files.length + " files"}\u2026`;
    const r = await ctx.client.upload(id, parent, files);
    if (r.status === 0) {
      status.textContent = "The upload didn't reach Fernwick. Try again.";
      return;
    }
    if (r.status === 200) {
      const names = (r.body.uploaded || []).map((u) => u.name);
      status.textContent = "Uploaded " + names.join(", ") + ".";
    } else {
      status.textContent = (r.body && r.body.error) || "The upload failed.";
    }
    await load();
  }

  picker.addEventListener("change", () => {
    send([...picker.files]);
    picker.value = "";
  });
  drop.addEventListener("dragover", (e) => {
    e.preventDefault();
    drop.classList.add("over");
  });
  drop.addEventListener("dragleave", () => drop.classList.remove("over"));
  drop.addEventListener("drop", (e) => {
    e.preventDefault();
    drop.classList.remove("over");
    send([...(e.dataTransfer ? e.dataTransfer.files : [])]);
  });

  root.append(heading, crumbs, drop, status, list);
  load();

  return {
    root,
    update(s) {
      const f = (s.folders || []).find((x) => x.id === id);
      if (f && f.name !== folderName) {
        folderName = f.name;
        drawCrumbs();
      }
      heading.textContent = f ? f.name : "Files";
      if (f && f.served && f.url && !heading.querySelector("a")) {
        heading.append(" ", h("a", { href: f.url, target: "_blank", rel: "noopener", class: "small" }, "Open site"));
      }
    },
    reroute() {
      parent = new URLSearchParams(ctx.search()).get("parent") || "";
      load();
    },
  };
}

// One document of a served folder: where it opens, its folder, and with
// panel=versions its versions.
export function servedDocumentView(ctx, page) {
  const params = new URLSearchParams(ctx.search());
  const path = params.get("path") || "";
  const root = h("section", { class: "page served-document" });
  const about = h("div", {});
  root.append(about);
  let panel = null;
  let follow = null;
  if (params.get("panel") === "versions" && path) {
    panel = versionsPanel(ctx, servedVersionsApi(page.id, path));
    follow = keptFollower(panel);
    root.append(h("h2", {}, "Versions"), panel.root);
  }
  return {
    root,
    update(s) {
      const f = (s.folders || []).find((x) => x.id === page.id);
      const address = f && f.url ? f.url + path.split("/").map(encodeURIComponent).join("/") : "";
      const doc = f ? (s.documents || []).find((d) => d.folderID === f.id && documentRel(d, f) === path) : null;
      about.replaceChildren(
        h("h1", {}, path ? path.split("/").pop() : "Document"),
        f ? h("p", { class: "muted" }, `In ${f.name} (${f.displayPath || f.path})`) : h("p", { class: "muted" }, "This folder isn't served right now."),
        doc && panel ? h("p", { class: "muted count" }, plural(doc.versionsKept || 0, "version", "versions") + " kept") : null,
        address && path ? h("p", {}, h("a", { href: address, target: "_blank", rel: "noopener" }, "Open ", address)) : null,
        h("p", {}, h("a", { href: pagePath("roots", page.id, "files") }, "All files of this folder")),
      );
      if (follow) follow(doc);
    },
  };
}

// A synced folder's history, a page at a time.
export function historyView(ctx, page) {
  const root = h("section", { class: "page history" }, h("h1", {}, "Sync history"));
  const list = h("ul", { class: "rows" });
  const status = h("p", { class: "muted" });
  const more = h("button", { type: "button", hidden: true }, "Older");
  let next = null;
  async function load(before) {
    const q = before ? "?before=" + encodeURIComponent(before) : "";
    const { status: code, body } = await ctx.client.getJSON(`/api/app/folders/${encodeURIComponent(page.id)}/history${q}`);
    if (code !== 200 || !body) {
      status.textContent = "Sync history isn't available for this folder in this version of Fernwick.";
      return;
    }
    next = body.next;
    more.hidden = !next;
    for (const e of body.entries || []) list.append(h("li", {}, h("span", { class: "when" }, formatTime(e.at)), " ", e.kind, " ", e.path, e.detail ? " \u2014 " + e.detail : ""));
    if (!list.children.length) status.textContent = "Nothing has synced yet.";
  }
  more.addEventListener("click", () => next && load(next));
  root.append(status, list, more);
  load(null);
  return { root };
}
