import { readFrameKnowing, knownTail, isEmptiedPage } from "./live-frames.js";
import { mergePage } from "./page-merge.js";
import { showBanner, hideBanner, bannerKind } from "./banner.js";
import { fileNameOf } from "./save-words.js";
import { sameEcho, rootAttribute } from "./echo-text.js";

// How many stored pages that came while a save was in flight wait for its
// answer (to tell this tab's echo from another tab's page).
const HELD_KEPT = 4;
// How long wisp.data.write waits for its page to come in through live sync
// before it fetches the page itself, and how long it waits in all.
export const WRITE_NOTICE_WAIT_MS = 1500;
export const WRITE_TAKE_IN_LIMIT_MS = 15000;

// The open copy's side of live sync: what other tabs store and other
// programs write reaches this page while it has nothing unsaved; a page
// with unsaved edits is told instead. Taking in is never an edit.
export function createLiveCopies({ win, doc, saver, observer, noteRecords, runtimeMap }) {
  const address = win.location.origin + win.location.pathname;
  const pageAddress = address + win.location.search;
  const fileName = fileNameOf(win.location.pathname);
  const parser = new win.DOMParser();
  const parse = (html) => parser.parseFromString(html, "text/html");

  let pending = null; // the newest change not taken in: {html, etag, parsed, msg}
  let working = false;
  let pageWaiters = []; // {etag, resolve}
  let held = []; // stored pages that came during a save: {html, etag}

  // True when a stored page is one this tab sent (its echo): only the bodies
  // this tab sent count, never pages it showed. Texts alone are compared (no
  // page is parsed here); a page that differs only in how the server spelled
  // it is told apart by its entity tag once fetched (see fetchPage).
  function isSentCopy(html) {
    for (const body of saver.sentBodies()) {
      if (sameEcho(body, html, runtimeMap)) {
        saver.echoCame(body);
        return true;
      }
    }
    return false;
  }

  // A stored page whose frame carries no entity tag (an ordinary page): one
  // this tab sent is passed over; any other waits for the save in flight to
  // be answered, then the file is looked at.
  function untaggedPage(html) {
    if (isSentCopy(html)) return;
    if (saver.saving()) return hold({ html, etag: "" });
    offer({ msg: "" });
  }

  // The stored page of this tab's save with saveId (its echo, known by the
  // save id the server put on it): nothing to take in.
  function ownSave(saveId, etag) {
    saver.saveEchoed(saveId);
    if (etag) saver.takeOwnEcho(etag);
  }

  // A stored page told without its page, from a save of another tab: once
  // no save of this tab is in flight, the page is fetched unless this tab
  // has it already.
  function pagelessPage(etag) {
    if (saver.saving()) return hold({ html: undefined, etag });
    if (etag && (saver.takeOwnEcho(etag) || etag === saver.etag())) return;
    offer({ msg: "" });
  }

  function hold(page) {
    held.push(page);
    if (held.length > HELD_KEPT) held.shift();
  }

  // A stored page with its entity tag: this tab's echo is passed over; one
  // that comes while a save is in flight waits for its answer to tell.
  function storedPage(html, etag) {
    if (saver.saving()) return hold({ html, etag });
    if (saver.takeOwnEcho(etag)) return;
    if (etag === saver.etag()) return;
    offer({ html, etag, msg: "" });
  }

  // Fulfils the waits for the page with etag (all: every wait).
  function settlePageWaiters(etag, all) {
    for (const w of pageWaiters.filter((x) => all || x.etag === etag)) w.resolve();
  }

  // Replaces the page by parsed (with etag) unless this tab has edits.
  function takeIn(parsed, etag) {
    // Edits made just before count as edits, and stop the taking in.
    noteRecords(observer.takeRecords());
    if (!saver.idle()) return false;
    mergePage(doc, parsed, runtimeMap);
    saver.noteEphemeral();
    saver.adoptEtag(etag);
    // The merge's own changes are no edits (but change what a save writes).
    saver.touched(observer.takeRecords());
    // A page on disk again makes word of an emptied file old news.
    const told = bannerKind(doc);
    if (told === "incoming" || told === "emptied" || told === "rewritten") hideBanner(doc, told);
    settlePageWaiters(etag, false);
    return true;
  }

  // The page as the server serves it now: {parsed, etag} or {emptied}
  // (parsed is null when it is the page this tab has).
  async function fetchPage() {
    const r = await win.fetch(pageAddress, { headers: { Accept: "text/html" }, cache: "no-store" });
    if (!r.ok) throw new Error("wisp: the page could not be fetched (" + r.status + ")");
    const html = await r.text();
    if (isEmptiedPage(html)) return { emptied: true, etag: "" };
    // The page this tab shows already (its own save's echo) is not parsed.
    const shown = rootAttribute(html, "documentetag");
    if (shown && shown === saver.etag()) return { parsed: null, etag: shown };
    const parsed = parse(html);
    return { parsed, etag: parsed.documentElement.getAttribute("documentetag") || "" };
  }

  function tellDirty(change) {
    // A file emptied under unsaved edits and written again: the person
    // chooses between the file's page and theirs, as in a conflict.
    if (saver.waitingForEmptied()) {
      const msg = fileName + " was written again on disk while your changes were not saved.";
      showBanner(doc, msg, [
        { label: "Keep theirs", run: loadIt },
        { label: "Save mine", run: () => saveMineOver(change.etag) },
      ], "rewritten");
      return;
    }
    if (saver.held() && bannerKind(doc) !== "incoming") return;
    const msg = change.msg || fileName + " was saved in another tab.";
    showBanner(doc, msg, [{ label: "Load it", run: loadIt }], "incoming");
  }

  // This tab's page over the file's (whose tag is etag, or is looked up).
  // The notice stays until the save starts, so saving is held until then.
  async function saveMineOver(etag) {
    try {
      if (!etag) {
        const got = await fetchPage();
        if (got.emptied) return;
        etag = got.etag;
      }
      await saver.saveMine(etag);
    } catch (e) {
      console.warn(String(e && e.message ? e.message : e));
    }
  }

  function tellEmptied(etag, msg) {
    if (saver.waitingForEmptied()) {
      // The save refused while the emptying settled goes now.
      saver.saveMine(etag).catch(() => {});
      return;
    }
    const text = msg || fileName + " was emptied on disk.";
    showBanner(doc, text, [{ label: "Save mine", run: () => saver.saveMine(etag).catch(() => {}) }], "emptied");
  }

  // A change to take in: now, after the save in flight, or never (unsaved edits).
  function offer(change) {
    pending = change;
    pump();
  }

  async function pump() {
    if (working || !pending) return;
    if (!saver.idle()) {
      if (saver.hasUnsaved()) {
        tellDirty(pending);
        settlePageWaiters("", true);
      }
      return;
    }
    const change = pending;
    pending = null;
    working = true;
    try {
      let parsed = change.parsed;
      let etag = change.etag;
      if (!parsed && change.html !== undefined && etag) parsed = parse(change.html);
      if (!parsed || !etag) {
        const got = await fetchPage();
        // An empty file is told by its own notice once the emptying has
        // lasted: a rewrite may be on its way.
        if (got.emptied) return;
        ({ parsed, etag } = got);
      }
      if (etag === saver.etag()) {
        settlePageWaiters(etag, false);
        return;
      }
      if (!takeIn(parsed, etag) && !pending) {
        pending = { parsed, etag, msg: change.msg };
        if (saver.hasUnsaved()) tellDirty(pending);
      }
    } catch (e) {
      console.warn(String(e && e.message ? e.message : e));
    } finally {
      working = false;
      if (pending) pump();
    }
  }

  // The person's choice in the banner of a tab with unsaved edits: the
  // file's page replaces theirs.
  async function loadIt() {
    hideBanner(doc, "incoming");
    hideBanner(doc, "rewritten");
    await saver.settled();
    saver.discard();
    offer({ msg: "" });
  }

  // After a save settles, a change that waited for it is fetched afresh
  // (the save may have gone over it).
  function afterSave() {
    const came = held;
    held = [];
    for (const h of came) {
      if (h.html === undefined) pagelessPage(h.etag);
      else if (h.etag) storedPage(h.html, h.etag);
      else untaggedPage(h.html);
    }
    if (!pending) return;
    pending = { msg: pending.msg };
    pump();
  }

  function postBusy(recalc) {
    // The page's scripts are not run again here: the hidden browser does that.
    win
      .fetch("/_/recalc/" + encodeURIComponent(saver.token), {
        method: "POST",
        headers: { "Content-Type": "text/plain;charset=UTF-8" },
        credentials: "omit",
        body: JSON.stringify({ id: recalc.id, etag: recalc.etag, status: "busy" }),
      })
      .catch(() => {});
  }

  function guardNotice(action) {
    if (action === "raised") {
      // The server's card, drawn into a page served while the event was
      // open, tells it already: one of them, never both.
      if (doc.querySelector("[data-fernwick-guard]")) return;
      showBanner(doc, "Saved data overwritten", [
        {
          label: "Review",
          run: () =>
            saver.flush().then(
              () => win.location.reload(),
              () => {},
            ),
        },
      ], "guard");
      return;
    }
    for (const card of doc.querySelectorAll("[data-fernwick-guard]")) card.remove();
    hideBanner(doc, "guard");
  }

  // The tails of the bodies this tab sent whose echo may still come (see
  // readFrameKnowing), each written as JSON once.
  let tails = [];
  function sentTails() {
    const bodies = saver.sentBodies();
    tails = bodies.map((body) => tails.find((t) => t.body === body) || tailOf(body));
    return tails.filter((t) => t.known).map((t) => t.known);
  }
  function tailOf(body) {
    const at = body.indexOf("</head>");
    return { body, known: at < 0 ? null : knownTail(body.slice(at)) };
  }

  function frame(lane, text) {
    const f = readFrameKnowing(lane, text, lane === "saved" ? sentTails() : [], saver.sentSaveId);
    switch (f.kind) {
      case "change":
        if (f.recalc) postBusy(f.recalc);
        if (f.saveId && saver.sentSaveId(f.saveId)) return;
        if (f.html !== undefined && isEmptiedPage(f.html)) return tellEmptied(f.etag, f.msg);
        if (f.etag && f.etag === saver.etag()) return;
        return offer({ html: f.html, etag: f.etag, msg: f.msg });
      case "saved": {
        if (f.saveId && saver.sentSaveId(f.saveId)) return ownSave(f.saveId, f.etag);
        if (f.html === undefined) return pagelessPage(f.etag);
        if (isEmptiedPage(f.html)) return;
        return f.etag ? storedPage(f.html, f.etag) : untaggedPage(f.html);
      }
      case "guard":
        return guardNotice(f.action);
      case "notice":
        return showBanner(doc, f.msg, [
          f.msgType === "info"
            ? { label: "Reload", run: () => win.location.reload() }
            : { label: "Dismiss", run: () => hideBanner(doc, "notice") },
        ], "notice");
      case "flush":
        if (saver.hasUnsaved()) saver.flush().catch(() => {});
        return;
    }
  }

  // A stream that cannot replay what this tab missed: look at the file.
  function cursor(lane, c) {
    if (c.resync) offer({ msg: "" });
  }

  // Fulfils once the page with etag is taken in (or cannot be, the tab
  // having unsaved edits). Without a notice in time the page is fetched.
  function waitForPage(etag) {
    if (!etag || etag === saver.etag()) return Promise.resolve();
    return new Promise((resolve) => {
      const w = { etag, resolve: null };
      const fetchTimer = win.setTimeout(() => pageWaiters.includes(w) && offer({ msg: "" }), WRITE_NOTICE_WAIT_MS);
      const limit = win.setTimeout(() => settle(), WRITE_TAKE_IN_LIMIT_MS);
      const settle = () => {
        win.clearTimeout(fetchTimer);
        win.clearTimeout(limit);
        pageWaiters = pageWaiters.filter((x) => x !== w);
        resolve();
      };
      w.resolve = settle;
      pageWaiters.push(w);
    });
  }

  return { frame, cursor, rejoined: () => offer({ msg: "" }), afterSave, waitForPage };
}
