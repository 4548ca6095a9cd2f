import { VERSION } from "./config.js";
import { runtimeMapFromText } from "./runtime-urls.js";
import { isEdit } from "./edit-filter.js";
import { createSaver, noteEphemeralWords } from "./saver.js";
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

// What ready promises stands from here on: the save calls, the data calls
// and wisp.live, and every change of the page (and the person's input that
// led to it) noted for the next save. The saver itself (the page writer, the
// poster, the banners) is made on first need: the first change of the page,
// the first save or data call, or the task after the load event at the
// latest (where live sync starts), so that none of it holds up the load.
// The page's words that a save puts back (ephemeral ones) are noted here,
// as the page was loaded. Nothing here touches an element of the page when
// it has no ephemeral one (the browser's first look at an element costs
// about as much as all the rest): the runtime map and the save token, which
// serving wrote and nothing changes, are read on first need.
function startRuntime(win, w) {
  const doc = win.document;
  const ready = readyHandle(w);
  let runtimeMap = null;
  const theMap = () => {
    if (runtimeMap) return runtimeMap;
    const mapEl = doc.getElementById("wisp-runtime-map");
    return (runtimeMap = runtimeMapFromText(mapEl ? mapEl.textContent : ""));
  };
  let token = null;
  const theToken = () => (token !== null ? token : (token = doc.documentElement.getAttribute("savetoken") || ""));
  const ephemeral = new WeakMap();
  noteEphemeralWords(doc, ephemeral);
  let live = null;
  let channel = null;
  let observer = null;
  let saver = null;
  let userInput = false;
  const theSaver = () => {
    if (saver) return saver;
    saver = createSaver({
      win,
      doc,
      autosave: doc.documentElement.hasAttribute("autosave"),
      runtimeMap: theMap(),
      token: theToken(),
      ephemeral,
      afterSave: () => live && live.afterSave(),
      takePending: () => observer && noteRecords(observer.takeRecords()),
      // Saves name the stream the tab follows live sync on, once it does.
      echoes: { stream: () => (channel ? channel.stream() : ""), sent: (id) => channel && channel.sent(id) },
    });
    if (userInput) saver.noteUserInput();
    win.addEventListener("beforeunload", (e) => {
      if (!saver.isDirty()) return;
      e.preventDefault();
      e.returnValue = "";
    });
    return saver;
  };
  w.save = {
    force: (...a) => theSaver().force(...a),
    flush: (...a) => theSaver().flush(...a),
    // Nothing is unsaved before the saver is made: no change was noted yet.
    isDirty: () => !!saver && saver.isDirty(),
  };
  w.host = {
    versions: () =>
      win
        .fetch("/_/meta/" + encodeURIComponent(theToken()))
        .then((r) => (r.ok ? r.json() : null))
        .catch(() => null),
  };
  w.use = () => Promise.resolve(null);
  // The live copies are made after the load event (see below): a data write
  // before then waits for them to see its page taken in.
  let liveMade;
  const liveReady = new Promise((r) => (liveMade = r));
  if (typeof win.DOMParser !== "function") liveMade(null);
  let data = null;
  const theData = () =>
    data ||
    (data = createDataAPI({ win, saver: theSaver(), waitForPage: (etag) => liveReady.then((l) => l && l.waitForPage(etag)) }));
  w.data = { read: (query) => theData().read(query), write: (value, query) => theData().write(value, query) };

  // An input event is both the person's input and maybe a persist control's
  // new value.
  const noteInput = (e) => {
    if (!e.isTrusted) return;
    if (saver) saver.noteUserInput();
    else userInput = true;
  };
  for (const type of USER_EVENTS) win.addEventListener(type, noteInput, { capture: true });
  for (const type of ["input", "change"]) win.addEventListener(type, (e) => persistValue(e.target), { capture: true });

  // The page is what the html element holds: what else the document holds
  // (its doctype, comments around the html element) is neither saved nor
  // an edit. The document itself is observed, so that no element is touched
  // before the first change.
  const outsidePage = (r) => r.target === doc || (r.target.parentNode === doc && r.target.nodeType !== 1);
  const noteRecords = (records) => {
    records = records.filter((r) => !outsidePage(r));
    if (records.length === 0) return;
    const s = theSaver();
    s.touched(records);
    const edited = records.some(
      (r) => !(r.type === "attributes" && r.target === doc.documentElement && SERVING_ATTRIBUTES.has(r.attributeName)) && isEdit(r),
    );
    if (edited) s.noteEdit();
  };
  observer = new win.MutationObserver(noteRecords);
  observer.observe(doc, { subtree: true, childList: true, attributes: true, characterData: true });
  // The data-loss card the server draws is announced to screen readers.
  for (const card of doc.querySelectorAll("[data-fernwick-guard]")) {
    if (!card.hasAttribute("role")) card.setAttribute("role", "alert");
    if (!card.hasAttribute("aria-live")) card.setAttribute("aria-live", "assertive");
  }
  // wisp.live.joined fulfils once both live-sync lanes are followed.
  let joinedResolve;
  w.live = { joined: new Promise((r) => (joinedResolve = r)) };
  ready(w);

  // The saver, and then live sync, after ready and after the page's load
  // event (they never hold up either); live sync never holds up a save.
  afterLoad(win, () => {
    theSaver();
    if (!theToken() || typeof win.DOMParser !== "function") return liveMade(null);
    live = createLiveCopies({ win, doc, saver, observer, noteRecords, runtimeMap: theMap() });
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
