import { h } from "../dom.js";
import { showOutcome } from "../controls.js";

// The menu rows, as the tray shows them; a row with an action runs it.
export function panelView(ctx) {
  const root = h("section", { class: "page panel" }, h("h1", {}, "Panel"));
  const list = h("ul", { class: "menu" });
  const note = h("p", { class: "note", role: "status" });
  root.append(list, note);
  let drawnRev = null;
  async function load() {
    const { status, body } = await ctx.client.getJSON("/api/app/menu");
    if (status !== 200 || !body) {
      note.textContent = "The menu can't be shown right now.";
      return;
    }
    list.replaceChildren(...(body.rows || []).map(rowView));
  }
  function rowView(row) {
    if (row.separator) return h("li", { class: "separator", role: "separator" });
    const children = row.children && row.children.length ? h("ul", { class: "menu sub" }, row.children.map(rowView)) : null;
    const label = row.action
      ? h(
          "button",
          {
            type: "button",
            disabled: !row.enabled,
            dataset: { row: row.id },
            onclick: async () => showOutcome(note, await ctx.run(row.action.type, row.action.args || {})),
          },
          row.title,
        )
      : h("span", { class: row.enabled ? "" : "muted" }, row.title);
    return h("li", {}, label, children);
  }
  return {
    root,
    update(s) {
      if (s.rev !== drawnRev) {
        drawnRev = s.rev;
        load();
      }
    },
  };
}
