import { h } from "../dom.js";
import { formatBytes, formatTime, plural } from "../format.js";

// The versions of one recent document, fifty at a time.
export function versionsView(ctx, page) {
  const id = page.id;
  const base = `/api/app/documents/${encodeURIComponent(id)}`;
  const root = h("section", { class: "page versions" });
  const heading = h("h1", {}, "Versions");
  const count = h("p", { class: "muted count" });
  const list = h("ol", { class: "versions-list" });
  const more = h("button", { type: "button", hidden: true }, "Older versions");
  const status = h("p", { class: "note", role: "status" });
  const viewer = h("div", { class: "viewer" });
  let etag = null;
  let next = null;
  let items = [];
  let kept = null;
  // What each row last said, kept when the list is drawn again.
  const notes = new Map();

  // Lists again from the newest, as many as were shown.
  async function reload() {
    const shown = items.length;
    await load(null);
    while (next && items.length < shown) await load(next);
  }

  async function load(before) {
    const q = before ? "?before=" + encodeURIComponent(before) : "";
    const { status: code, body } = await ctx.client.getJSON(`${base}/versions${q}`);
    if (code !== 200 || !body) {
      status.textContent =
        code === 409 && body && body.refusal ? body.refusal.text : code === 404 ? "This document isn't listed anymore." : "Fernwick couldn't list the versions.";
      return;
    }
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
    const copyName = h("input", { type: "text", "aria-label": "Name of the copy", placeholder: "Copy name.html" });
    return h(
      "li",
      { dataset: { version: v.id } },
      h("span", { class: "when" }, formatTime(v.createdAt)),
      h("span", { class: "muted" }, " ", formatBytes(v.size)),
      v.pinned ? h("span", { class: "badge" }, "pinned") : null,
      h(
        "span",
        { class: "buttons" },
        h("button", { type: "button", onclick: () => showText(`${base}/versions/${encodeURIComponent(v.id)}`, formatTime(v.createdAt)) }, "Show"),
        h(
          "button",
          {
            type: "button",
            onclick: async () => {
              const r = await ctx.client.postJSON(`${base}/versions/${encodeURIComponent(v.id)}/pin`, { pinned: !v.pinned });
              if (r.status === 200) {
                v.pinned = !v.pinned;
                draw();
              } else say(errorText(r));
            },
          },
          v.pinned ? "Unpin" : "Pin",
        ),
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
        h(
          "button",
          {
            type: "button",
            onclick: async () => {
              const r = await ctx.client.postJSON(`${base}/versions/${encodeURIComponent(v.id)}/copy`, { name: copyName.value.trim() });
              say(r.status === 200 ? `Copied to ${r.body.name}.` : errorText(r));
            },
          },
          "Copy",
        ),
      ),
      note,
    );
  }

  async function restore(name, say) {
    const res = await ctx.client.post(`${base}/versions/${encodeURIComponent(name)}/restore`, etag ? { "If-Match": etag } : {});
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
  root.append(
    heading,
    count,
    h("p", {}, h("button", { type: "button", onclick: () => showText(`${base}/current`, "Current text") }, "Show current text")),
    h("div", { class: "split" }, h("div", {}, list, more, status), viewer),
  );
  load(null);

  const update = (s) => {
    const doc = (s.documents || []).find((d) => d.id === id);
    heading.textContent = doc ? `Versions of ${doc.name}` : "Versions";
    count.textContent = doc ? plural(doc.versionsKept || 0, "version", "versions") + " kept" : "";
    // A save elsewhere adds a version: list again.
    if (doc && kept !== null && doc.versionsKept !== kept) reload();
    if (doc) kept = doc.versionsKept;
  };
  return { root, update };
}

export function errorText({ status, body }) {
  if (body && body.refusal && body.refusal.text) return body.refusal.text;
  if ((status === 400 || status === 409) && body && body.error && body.reason !== "bad-arguments") return body.error;
  if (status === 404) return "That version isn't there anymore.";
  return "Fernwick couldn't do that. Try again.";
}
