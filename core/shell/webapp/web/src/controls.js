// Controls shared by the pages: a button that runs one action and shows what
// came of it beside itself.
import { h } from "./dom.js";
import { actionOutcome } from "./api.js";

// A button for one action. Disabled when host.can holds false for the type;
// `why` (a reason {code, text}) is shown beside a disabled one.
// noteKey names the control for keeping its outcome across redraws; by
// default the type and the arguments it has when drawn.
export function actionButton(ctx, label, type, args, { why, confirmText, onDone, className, noteKey } = {}) {
  const note = h("span", { class: "note", role: "status" });
  // What came of this control's last action, kept when the page is drawn again.
  const key = type + " " + (noteKey ?? JSON.stringify(args()));
  if (ctx.notes.has(key)) showOutcome(note, ctx.notes.get(key));
  const allowed = ctx.can(type) && !why;
  const button = h("button", { type: "button", class: className || "", disabled: !allowed, dataset: { action: type } }, label);
  if (!allowed && why && why.text) note.textContent = why.text;
  button.addEventListener("click", async () => {
    if (confirmText && !window.confirm(confirmText)) return;
    button.disabled = true;
    note.textContent = "";
    note.className = "note";
    const outcome = await ctx.run(type, args());
    button.disabled = !ctx.can(type);
    ctx.notes.set(key, outcome);
    showOutcome(note, outcome);
    if (outcome.kind === "done" && onDone) onDone(outcome);
  });
  return h("span", { class: "control" }, button, note);
}

export function showOutcome(note, outcome) {
  note.className = "note";
  if (outcome.kind === "pending") {
    note.textContent = outcome.text;
    note.classList.add("pending");
  } else if (outcome.kind === "refused") {
    note.textContent = outcome.refusal.text || outcome.refusal.code;
    note.classList.add("refused");
  } else if (outcome.kind === "failed") {
    note.textContent = outcome.text;
    note.classList.add("refused");
  } else {
    note.textContent = "";
  }
}

// Runs an action through the client and turns the answer into an outcome.
export async function runAction(client, type, args) {
  try {
    return actionOutcome(await client.act(type, args));
  } catch {
    return { kind: "failed", text: "Fernwick isn't answering. Check that it is running, then try again." };
  }
}
