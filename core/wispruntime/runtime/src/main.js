import { VERSION } from "./config.js";
import { runtimeMapFromText } from "./runtime-urls.js";
import { isEdit } from "./edit-filter.js";
import { createSaver } from "./saver.js";
import { createLiveCopies } from "./live-copies.js";
import { openLiveChannel } from "./live-channel.js";
import { createDataAPI } from "./data-api.js";

// Makes window.wisp.ready exist, resolving once start has run.
export function readyHandle(w) {
  if (!w.__readyResolve) {
    let resolve;
    w.ready = new Promise((r) => (resolve = r));
    Object.defineProperty(w, "__readyResolve", { value: resolve, enumerable: false });
  }
  return w.__readyResolve;
}

// Attributes the runtime and the server keep on <html>; never edits.
const SERVING_ATTRIBUTES = new Set(["documentetag", "savetoken"]);
const USER_EVENTS = ["input", "keydown", "pointerdown", "paste", "drop"];

// Writes a persist control's value into its markup.
function persistValue(el) {
  if (!el || !el.hasAttribute || !el.hasAttribute("persist")) return;
  const tag = el.localName;
  if (tag === "input" && (el.type === "checkbox" || el.type === "radio")) el.toggleAttribute("checked", el.checked);
  else if (tag === "input") el.setAttribute("value", el.value);
  else if (tag === "textarea") el.textContent = el.value;
  else if (tag === "select") for (const o of el.options) o.toggleAttribute("selected", o.selected);
}

export function start(win) {
  const doc = win.document;
  const w = (win.wisp = win.wisp || {});
  readyHandle(w);
  if (w.version) return;
  w.version = VERSION;
  // Loaded while the page is still being parsed (the one-script bundle in
  // <head>), or run as a deferred script (serving defers it behind its ready
  // script, whose DOMContentLoaded listener, there before the page's own,
  // calls __start): what the parser and the page's own deferred scripts add
  // is the page, not edits.
  if (w.__parsed === false) {
    Object.defineProperty(w, "__start", { value: () => startRuntime(win, w), configurable: true });
  } else if (doc.readyState === "loading") {
    doc.addEventListener("DOMContentLoaded", () => startRuntime(win, w), { once: true });
  } else {
    startRuntime(win, w);
  }
}

function startRuntime(win, w) {
  const doc = win.document;
  const ready = readyHandle(w);
  const mapEl = doc.getElementById("wisp-runtime-map");
  const runtimeMap = runtimeMapFromText(mapEl ? mapEl.textContent : "");
  let live = null;
  let channel = null;
  let observer = null;
  const saver = createSaver({
    win,
    doc,
    autosave: doc.documentElement.hasAttribute("autosave"),
    runtimeMap,
    afterSave: () => live && live.afterSave(),
    takePending: () => observer && noteRecords(observer.takeRecords()),
    // Saves name the stream the tab follows live sync on, once it does.
    echoes: { stream: () => (channel ? channel.stream() : ""), sent: (id) => channel && channel.sent(id) },
  });
  const token = saver.token;
  w.save = { force: saver.force, flush: saver.flush, isDirty: saver.isDirty };
  w.host = {
    versions: () =>
      win
        .fetch("/_/meta/" + encodeURIComponent(token))
        .then((r) => (r.ok ? r.json() : null))
        .catch(() => null),
  };
  w.use = () => Promise.resolve(null);
  // The live copies are made after the load event (see below): a data write
  // before then waits for them to see its page taken in.
  const followsLive = !!token && typeof win.DOMParser === "function";
  let liveMade;
  const liveReady = new Promise((r) => (liveMade = r));
  if (!followsLive) liveMade(null);
  w.data = createDataAPI({ win, saver, waitForPage: (etag) => liveReady.then((l) => l && l.waitForPage(etag)) });

  for (const type of USER_EVENTS)
    win.addEventListener(type, (e) => e.isTrusted && saver.noteUserInput(), { capture: true });
  for (const type of ["input", "change"]) win.addEventListener(type, (e) => persistValue(e.target), { capture: true });
  win.addEventListener("beforeunload", (e) => {
    if (!saver.isDirty()) return;
    e.preventDefault();
    e.returnValue = "";
  });

  const noteRecords = (records) => {
    saver.touched(records);
    const edited = records.some(
      (r) => !(r.type === "attributes" && r.target === doc.documentElement && SERVING_ATTRIBUTES.has(r.attributeName)) && isEdit(r),
    );
    if (edited) saver.noteEdit();
  };
  observer = new win.MutationObserver(noteRecords);
  observer.observe(doc.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
  // The data-loss card the server draws is announced to screen readers.
  for (const card of doc.querySelectorAll("[data-fernwick-guard]")) {
    if (!card.hasAttribute("role")) card.setAttribute("role", "alert");
    if (!card.hasAttribute("aria-live")) card.setAttribute("aria-live", "assertive");
  }
  // wisp.live.joined fulfils once both live-sync lanes are followed.
  let joinedResolve;
  w.live = { joined: new Promise((r) => (joinedResolve = r)) };
  ready(w);

  // Live sync starts after ready and after the page's load event (it never
  // holds up either), and never holds up a save.
  if (followsLive) {
    afterLoad(win, () => {
      live = createLiveCopies({ win, doc, saver, observer, noteRecords, runtimeMap });
      liveMade(live);
      const cursored = new Set();
      channel = openLiveChannel({
        win,
        address: win.location.origin + win.location.pathname,
        handlers: {
          frame: live.frame,
          cursor: (lane, c) => {
            cursored.add(lane);
            if (cursored.size === 2) joinedResolve();
            live.cursor(lane, c);
          },
          gone: () => {},
          rejoined: live.rejoined,
        },
      });
    });
  }
}

// Runs fn once, in a task of its own, after the window's load event, or
// LOAD_WAIT_MS after now when the page's load is held up (a slow image).
export const LOAD_WAIT_MS = 1000;
function afterLoad(win, fn) {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    win.clearTimeout(bound);
    fn();
  };
  const bound = win.setTimeout(run, LOAD_WAIT_MS);
  if (win.document.readyState === "complete") win.setTimeout(run, 0);
  else win.addEventListener("load", () => win.setTimeout(run, 0), { once: true });
}
