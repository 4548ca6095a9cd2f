import { h } from "../dom.js";
import { formatBytes, formatTime, plural } from "../format.js";
import { versionsRoute } from "../routes.js";

// Where one document's versions are reached: the recent document's routes,
// or its served folder's (which keep no pins and make no copies).
export function recentVersionsApi(id) {
  const base = `/api/app/documents/${encodeURIComponent(id)}`;
  const version = (name) => `${base}/versions/${encodeURIComponent(name)}`;
  return {
    list: (before) => `${base}/versions` + (before ? "?before=" + encodeURIComponent(before) : ""),
    text: version,
    current: `${base}/current`,
    restore: (name) => version(name) + "/restore",
    pin: (name) => version(name) + "/pin",
    copy: (name) => version(name) + "/copy",
  };
}

export function servedVersionsApi(folderId, rel) {
  const base = `/api/app/folders/${encodeURIComponent(folderId)}`;
  const doc = "?path=" + encodeURIComponent(rel);
  const named = (verb, name) => `${base}/${verb}${doc}&name=${encodeURIComponent(name)}`;
  return {
    list: (before) => `${base}/versions${doc}` + (before ? "&before=" + encodeURIComponent(before) : ""),
    text: (name) => named("version", name),
    current: `${base}/current${doc}`,
    restore: (name) => named("restore", name),
    pin: null,
    copy: null,
  };
}

// A document's versions, fifty at a time: each one's text, restore, and
// where the routes allow them pin and copy.
export function versionsPanel(ctx, api) {
  const list = h("ol", { class: "versions-list" });
  const more = h("button", { type: "button", hidden: true }, "Older versions");
  const status = h("p", { class: "note", role: "status" });
  const viewer = h("div", { class: "viewer" });
  let etag = null;
  let next = null;
  let items = [];
  // What each row last said, kept when the list is drawn again.
  const notes = new Map();

  // Lists again from the newest, as many as were shown.
  async function reload() {
    const shown = items.length;
    await load(null);
    while (next && items.length < shown) await load(next);
  }

  async function load(before) {
    const { status: code, body } = await ctx.client.getJSON(api.list(before));
    if (code !== 200 || !body) {
      status.textContent =
        code === 409 && body && body.refusal ? body.refusal.text : code === 404 ? "This document isn't listed anymore." : "Fernwick couldn't list the versions.";
      return;
    }
    status.textContent = "";
    etag = body.etag;
    next = body.next;
    items = before ? items.concat(body.items || []) : body.items || [];
    draw();
  }

  function draw() {
    list.replaceChildren(...items.map(row));
    more.hidden = !next;
  }

  function row(v) {
    const note = h("span", { class: "note", role: "status" }, notes.get(v.id) || "");
    const say = (text) => {
      notes.set(v.id, text);
      note.textContent = text;
    };
    const copyName = api.copy ? h("input", { type: "text", "aria-label": "Name of the copy", placeholder: "Copy name.html" }) : null;
    return h(
      "li",
      { dataset: { version: v.id } },
      h("span", { class: "when" }, formatTime(v.createdAt)),
      h("span", { class: "muted" }, " ", formatBytes(v.size)),
      v.pinned ? h("span", { class: "badge" }, "pinned") : null,
      h(
        "span",
        { class: "buttons" },
        h("button", { type: "button", onclick: () => showText(api.text(v.id), formatTime(v.createdAt)) }, "Show"),
        api.pin
          ? h(
              "button",
              {
                type: "button",
                onclick: async () => {
                  const r = await ctx.client.postJSON(api.pin(v.id), { pinned: !v.pinned });
                  if (r.status === 200) {
                    v.pinned = !v.pinned;
                    draw();
                  } else say(errorText(r));
                },
              },
              v.pinned ? "Unpin" : "Pin",
            )
          : null,
        h(
          "button",
          {
            type: "button",
            disabled: !v.restorable,
            onclick: async () => {
              say(await restore(v.id, say));
            },
          },
          "Restore",
        ),
        copyName,
        api.copy
          ? h(
              "button",
              {
                type: "button",
                onclick: async () => {
                  const r = await ctx.client.postJSON(api.copy(v.id), { name: copyName.value.trim() });
                  say(r.status === 200 ? `Copied to ${r.body.name}.` : errorText(r));
                },
              },
              "Copy",
            )
          : null,
      ),
      note,
    );
  }

  async function restore(name, say) {
    const res = await ctx.client.post(api.restore(name), etag ? { "If-Match": etag } : {});
    if (res.status === 200) {
      etag = res.body && res.body.etag;
      say("Restored.");
      await reload();
      return "Restored.";
    }
    return errorText(res);
  }

  async function showText(path, title) {
    const { status: code, text } = await ctx.client.getText(path);
    // Shown as text, never as markup.
    viewer.replaceChildren(h("h2", {}, title), code === 200 ? h("pre", { class: "text" }, text) : h("p", { class: "muted" }, "This version can't be read."));
  }

  more.addEventListener("click", () => next && load(next));
  const root = h(
    "div",
    { class: "versions-panel" },
    h("p", {}, h("button", { type: "button", onclick: () => showText(api.current, "Current text") }, "Show current text")),
    h("div", { class: "split" }, h("div", {}, list, more, status), viewer),
  );
  load(null);
  return { root, reload };
}

// Follows a document's count of kept versions: a save elsewhere adds one,
// and the list is read again.
export function keptFollower(panel) {
  let kept = null;
  return (doc) => {
    if (doc && kept !== null && doc.versionsKept !== kept) panel.reload();
    if (doc) kept = doc.versionsKept;
  };
}

// The versions page of one recent document. A document that lies in a
// served folder keeps its versions there: the page moves to that folder's
// page of the document.
export function versionsView(ctx, page) {
  const id = page.id;
  const root = h("section", { class: "page versions" });
  const heading = h("h1", {}, "Versions");
  const count = h("p", { class: "muted count" });
  let panel = null;
  let follow = null;
  root.append(heading, count);

  const update = (s) => {
    const doc = (s.documents || []).find((d) => d.id === id);
    const route = doc ? versionsRoute(doc, s.folders) : "";
    if (route && !route.startsWith("/recent/")) return ctx.replace(route);
    if (!panel) {
      panel = versionsPanel(ctx, recentVersionsApi(id));
      follow = keptFollower(panel);
      root.append(panel.root);
    }
    heading.textContent = doc ? `Versions of ${doc.name}` : "Versions";
    count.textContent = doc ? plural(doc.versionsKept || 0, "version", "versions") + " kept" : "";
    follow(doc);
  };
  return { root, update };
}

export function errorText({ status, body }) {
  if (body && body.refusal && body.refusal.text) return body.refusal.text;
  if ((status === 400 || status === 409) && body && body.error && body.reason !== "bad-arguments") return body.error;
  if (status === 404) return "That version isn't there anymore.";
  return "Fernwick couldn't do that. Try again.";
}
