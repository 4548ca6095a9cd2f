import { h } from "../dom.js";
import { offeredChoices, carriesText, typedWords, cleanText, CONFIRM_WORDS } from "../answers.js";
import { actionButton, showOutcome } from "../controls.js";
import { SETTINGS_PANES, pagePath } from "../routes.js";

// Needs you: the waiting items and the questions behind them. Items shown
// unseen are marked seen once.
export function needsYouView(ctx) {
  const root = h("section", { class: "page needs-you" });
  const list = h("div", {});
  const conflicts = h("div", { class: "conflicts" });
  root.append(h("h1", {}, "Needs you"), list, h("h2", {}, "Sync conflicts"), conflicts);
  const marked = new Set();
  const drafts = new Map(); // request id -> typed words kept across redraws
  let conflictsRev = null;
  const update = (s) => {
    const items = s.waiting || [];
    const requests = new Map((s.requests || []).map((r) => [r.id, r]));
    // Someone typing the words keeps the field, and where they were in it.
    const active = document.activeElement;
    const typing = list.contains(active) && active.matches("input.typed") ? { id: active.closest("[data-request]").dataset.request, from: active.selectionStart, to: active.selectionEnd } : null;
    list.replaceChildren(
      items.length ? h("ul", { class: "items" }, items.map((it) => itemView(ctx, it, requests.get(it.subjectID), drafts))) : h("p", { class: "muted" }, "Nothing needs you right now."),
    );
    const field = typing && [...list.querySelectorAll("[data-request] input.typed")].find((e) => e.closest("[data-request]").dataset.request === typing.id);
    if (field) {
      field.focus();
      field.setSelectionRange(typing.from, typing.to);
    }
    if (s.rev !== conflictsRev) {
      conflictsRev = s.rev;
      loadConflicts(ctx, conflicts);
    }
    const unseen = items.filter((it) => !it.seen && !marked.has(it.id)).map((it) => it.id);
    if (unseen.length && ctx.can("waiting.markSeen")) {
      for (const id of unseen) marked.add(id);
      ctx.run("waiting.markSeen", { ids: unseen });
    }
  };
  return { root, update };
}

function itemView(ctx, item, request, drafts) {
  const li = h("li", { class: "item" + (item.seen ? "" : " unseen"), dataset: { id: item.id } }, h("h2", {}, item.title), item.detail ? h("p", {}, item.detail) : null);
  if (request) li.append(questionView(ctx, request, drafts));
  else if (SETTINGS_PANES.includes(item.pane)) li.append(h("p", {}, h("a", { href: pagePath("settings", item.pane) }, "Open settings")));
  return li;
}

function questionView(ctx, r, drafts) {
  const note = h("p", { class: "note", role: "status" });
  const noteKey = "request " + r.id;
  if (ctx.notes.has(noteKey)) showOutcome(note, ctx.notes.get(noteKey));
  const choices = offeredChoices(r);
  const needsWords = choices.some((c) => carriesText(c.answer, r));
  const field = needsWords
    ? h("input", {
        type: "text",
        class: "typed",
        "aria-label": "The words to confirm",
        autocomplete: "off",
        value: drafts.get(r.id) || "",
        oninput: (e) => drafts.set(r.id, e.target.value),
      })
    : null;
  const allowed = ctx.can("request.answer");
  const buttons = choices.map((c) =>
    h(
      "button",
      {
        type: "button",
        disabled: !allowed,
        dataset: { answer: c.answer },
        onclick: async (e) => {
          const b = e.currentTarget;
          b.disabled = true;
          // The words as last typed, also into a field drawn over since.
          const text = carriesText(c.answer, r) && field ? typedWords(drafts.get(r.id) ?? field.value) : "";
          const outcome = await ctx.run("request.answer", { id: r.id, revision: r.revision, answer: c.answer, text });
          b.disabled = !ctx.can("request.answer");
          ctx.notes.set(noteKey, outcome);
          showOutcome(note, outcome);
          if (outcome.kind === "done") drafts.delete(r.id);
        },
      },
      c.title,
    ),
  );
  const hidden = (r.answers || []).length > choices.length;
  return h(
    "div",
    { class: "question", dataset: { request: r.id } },
    r.path ? h("p", { class: "muted" }, cleanText(r.path)) : null,
    field ? h("label", { class: "words" }, "To allow it, type ", h("kbd", {}, CONFIRM_WORDS), ": ", field) : null,
    h("div", { class: "buttons" }, buttons),
    hidden ? h("p", { class: "muted small" }, "Choosing a file or folder is done in Fernwick itself.") : null,
    allowed ? null : h("p", { class: "muted small" }, "Answer this in Fernwick."),
    note,
  );
}

// The sync conflicts held for the person, each with the sides it may keep.
async function loadConflicts(ctx, el) {
  const { status, body } = await ctx.client.getJSON("/api/app/conflicts");
  if (status !== 200 || !body) {
    el.replaceChildren(h("p", { class: "muted" }, "Sync conflicts can't be shown right now."));
    return;
  }
  const held = body.conflicts || [];
  if (!held.length) {
    el.replaceChildren(h("p", { class: "muted" }, "No sync conflicts are held. Files in conflict show here once this version of Fernwick syncs them."));
    return;
  }
  el.replaceChildren(
    h(
      "ul",
      { class: "items" },
      held.map((c) =>
        h(
          "li",
          { class: "item", dataset: { conflict: c.id } },
          h("h2", {}, c.path),
          h("p", { class: "muted" }, `In ${c.folderName}`),
          h("div", { class: "buttons" }, (c.keep || []).map((k) => actionButton(ctx, KEEP_TITLES[k] || k, "conflict.resolve", () => ({ id: c.id, keep: k })))),
        ),
      ),
    ),
  );
}

const KEEP_TITLES = { mine: "Keep Mine", theirs: "Keep Theirs", both: "Keep Both" };
