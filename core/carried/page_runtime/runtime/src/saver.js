import { saveDueAt, retryDelay, gapEndsAt } from "./save-schedule.js";
import { classifyAnswer, forceResult } from "./save-answers.js";
import { createPageWriter } from "./save-body.js";
import { createSavePoster } from "./save-post.js";
import { showBanner, hideBanner, bannerKind } from "./banner.js";
import { refusalText, emptiedText, fileNameOf, FAILING_TEXT } from "./save-words.js";

// How many of the bodies this tab sent it remembers, to know their echoes.
export const SENT_KEPT = 4;
// How many entity tags of its own saves whose echo has not come yet a tab keeps.
const OWN_TAGS_KEPT = 8;

// Notes in words (a WeakMap) the ephemeral words of each ephemeral element
// of doc not noted before.
export function noteEphemeralWords(doc, words) {
  for (const el of doc.querySelectorAll("[ephemeral]")) if (!words.has(el)) words.set(el, el.getAttribute("ephemeral"));
}

// Saves the page into its file through the save route: at most one save in
// flight, each with the entity tag of the last answer as If-Match.
// afterSave runs once each save has settled. takePending hands the page's
// mutation records not yet delivered to touched (and the edit check) before
// a body is written. echoes: the live sync the saves tell of themselves,
// {stream() (the name of the stream the tab's stored pages come on, "" :
// none), sent(saveId)}; a save names that stream (Save-Stream), so that
// its own stored page comes back to this tab without the page.
// token: the page's save token as it was served. ephemeral: each ephemeral
// element's words as the page was loaded (a WeakMap noteEphemeralWords
// filled before the page changed); the saver notes there the ones of
// pages taken in later.
export function createSaver({ win, doc, autosave, runtimeMap, afterSave = () => {}, takePending = () => {},
  echoes = { stream: () => "", sent: () => {} }, token, ephemeral }) {
  const root = doc.documentElement;
  let etag = root.getAttribute("documentetag") || "";
  let editSeq = 0;
  let savedSeq = 0;
  // The newest edit a body sent carried: edits after it wait for the next save.
  let sentSeq = 0;
  // The first and the last edit not in any body sent yet.
  let firstEditAt = 0;
  let lastEditAt = 0;
  // No autosave goes before this time (see gapEndsAt).
  let gapUntil = 0;
  let timer = null;
  // The pending timer is a retry's: edits do not move it.
  let retryTimer = false;
  let inFlight = null;
  let again = false;
  let stopped = false;
  let blocked = false;
  let emptiedWait = false;
  let attempt = 0;
  let userPending = false;
  let lastBody = null;
  let lastSaveId = "";
  let unanswered = null;
  const waiters = new Set();
  const poster = createSavePoster(win);
  // The newest bodies sent, newest last: {body, saveId, echoed}. A body whose
  // echo came (or one sent before it) is no longer taken for an echo.
  const sent = [];
  // Entity tags this tab's saves wrote, oldest first, until their echo comes.
  const ownTags = [];
  // Each ephemeral element's words as the page was loaded (or taken in).
  const ephemeralAtLoad = ephemeral;
  const noteEphemeral = () => noteEphemeralWords(doc, ephemeralAtLoad);
  const writer = createPageWriter(doc, runtimeMap, (el) => ephemeralAtLoad.get(el));

  const dirty = () => editSeq > savedSeq;
  const newSaveId = () =>
    win.crypto && win.crypto.randomUUID ? win.crypto.randomUUID() : String(Date.now()) + "-" + Math.random();

  function settleWaiters(error) {
    for (const w of [...waiters]) {
      if (error) w.reject(error);
      else if (!dirty() && !inFlight) w.resolve();
      else continue;
      waiters.delete(w);
    }
  }

  function schedule(delay, retry = false) {
    if (stopped || blocked || !token) return;
    if (timer !== null) win.clearTimeout(timer);
    const wait =
      delay !== undefined ? delay : Math.max(0, saveDueAt(firstEditAt, lastEditAt) - Date.now(), gapUntil - Date.now());
    retryTimer = retry;
    timer = win.setTimeout(() => {
      timer = null;
      retryTimer = false;
      run();
    }, wait);
  }

  // Tells the person that saving fails for now (their edits stay here).
  function showFailing() {
    const kind = bannerKind(doc);
    if (kind === null || kind === "failing") showBanner(doc, FAILING_TEXT, [], "failing");
  }

  function run() {
    if (inFlight) {
      again = true;
      return;
    }
    if (!dirty() || stopped || blocked) return;
    inFlight = send({ quietConflict: false }).then((a) => a);
  }

  function post(body, saveId, trigger) {
    const headers = {
      "Content-Type": "text/html; charset=utf-8",
      "If-Match": currentEtag(),
      "Save-ID": saveId,
      "Save-Trigger": trigger,
    };
    const stream = echoes.stream();
    if (stream) headers["Save-Stream"] = stream;
    echoes.sent(saveId);
    return poster("/_/save/" + encodeURIComponent(token), headers, body);
  }

  // The tag on the root element is the one saves go from: the served one,
  // then each answer's, written back.
  function currentEtag() {
    return root.getAttribute("documentetag") || etag;
  }

  function keepEtag(e) {
    if (!e) return;
    etag = e;
    root.setAttribute("documentetag", e);
  }

  // One save of the page as it is now; settles with the answer's meaning.
  async function send({ quietConflict }) {
    // A body whose answer never came is sent again as it was, with its
    // Save-ID, so that the server can tell us it already wrote it; later
    // edits follow in the next save.
    const retried = unanswered;
    unanswered = null;
    if (!retried) takePending();
    const seq = retried ? retried.seq : editSeq;
    sentSeq = Math.max(sentSeq, seq);
    const body = retried ? retried.body : writer.write();
    if (body !== lastBody) {
      lastBody = body;
      lastSaveId = newSaveId();
      sent.push({ body, saveId: lastSaveId, echoed: false });
      if (sent.length > SENT_KEPT) sent.shift();
    }
    const saveId = lastSaveId;
    const trigger = retried ? retried.trigger : userPending ? "user" : "auto";
    userPending = false;
    const sentAt = Date.now();
    const { status, json } = await post(body, saveId, trigger);
    const answeredAt = Date.now();
    gapUntil = gapEndsAt(answeredAt, answeredAt - sentAt);
    const a = classifyAnswer(status, json, saveId);
    const result = forceResult(status, json, saveId);
    inFlight = null;
    switch (a.kind) {
      case "saved":
        keepEtag(a.etag);
        if (a.etag) {
          ownTags.push(a.etag);
          if (ownTags.length > OWN_TAGS_KEPT) ownTags.shift();
        }
        savedSeq = Math.max(savedSeq, seq);
        attempt = 0;
        lastBody = null;
        hideBanner(doc, "failing");
        hideBanner(doc, "refused");
        break;
      case "retry":
        // One attempt per step of the back-off; edits made meanwhile wait
        // for the body that was not answered to go through.
        unanswered = { seq, body, trigger };
        attempt += 1;
        showFailing();
        if (!quietConflict) {
          again = false;
          schedule(retryDelay(attempt), true);
          afterSave();
          return result;
        }
        break;
      case "conflict":
        if (!quietConflict) {
          blocked = true;
          showBanner(doc, a.msg || "This page changed since you last loaded it. Your version was not saved.", [
            { label: "Reload", run: () => win.location.reload() },
            { label: "Save mine", run: () => saveMine(a.etag) },
          ]);
        }
        settleWaiters(new Error(a.msg || "conflict"));
        break;
      case "emptied":
        // Sent again by saveMine once the emptied file's notice arrives.
        blocked = true;
        emptiedWait = true;
        showBanner(doc, emptiedText(fileNameOf(win.location.pathname)), [], "emptied");
        settleWaiters(new Error(a.msg));
        break;
      case "moved":
        stopped = true;
        showBanner(doc, a.msg);
        settleWaiters(new Error(a.msg));
        break;
      default:
        showBanner(doc, refusalText(status, a.code, a.msg), [], "refused");
        settleWaiters(new Error(a.msg));
    }
    settleWaiters(null);
    if ((again || dirty()) && !stopped && !blocked && a.kind !== "refused") {
      again = false;
      schedule(a.kind === "saved" ? undefined : 0);
    }
    afterSave();
    return result;
  }

  // Writes this tab's page over the file whose etag is diskEtag.
  function saveMine(diskEtag) {
    keepEtag(diskEtag);
    blocked = false;
    emptiedWait = false;
    hideBanner(doc);
    return force();
  }

  // Forgets the unsaved edits (the page is about to be replaced by the
  // file's). A save in flight is left to finish.
  function discard() {
    if (timer !== null) win.clearTimeout(timer);
    timer = null;
    unanswered = null;
    again = false;
    blocked = false;
    emptiedWait = false;
    savedSeq = editSeq;
    lastBody = null;
  }

  // Fulfils once no save is in flight.
  async function settled() {
    while (inFlight) {
      try {
        await inFlight;
      } catch {}
    }
  }

  // Saves now even when nothing changed, after any save in flight.
  async function force(cb, options = {}) {
    while (inFlight) await inFlight;
    if (timer !== null) {
      win.clearTimeout(timer);
      timer = null;
    }
    inFlight = send({ quietConflict: !!options.quietConflict });
    const result = await inFlight;
    if (typeof cb === "function") cb(result);
    return result;
  }

  // Fulfils once nothing is unsaved; rejects when a save fails or after timeoutMs.
  function flush({ timeoutMs = 10000 } = {}) {
    if (!dirty() && !inFlight) return Promise.resolve();
    return new Promise((resolve, reject) => {
      const w = {};
      const t = win.setTimeout(() => {
        waiters.delete(w);
        reject(new Error("save.flush timed out"));
      }, timeoutMs);
      w.resolve = () => (win.clearTimeout(t), resolve());
      w.reject = (e) => (win.clearTimeout(t), reject(e));
      waiters.add(w);
      if (!inFlight) {
        if (blocked || stopped) return w.reject(new Error("saving is stopped")), waiters.delete(w);
        // A retry keeps its step of the back-off.
        if (!retryTimer) schedule(0);
      }
    });
  }

  function noteEdit() {
    const now = Date.now();
    if (editSeq <= sentSeq || editSeq <= savedSeq) firstEditAt = now;
    lastEditAt = now;
    editSeq += 1;
    // While a retry waits, the edit goes with the save after it.
    if (autosave && !retryTimer && !unanswered) schedule();
  }

  // True (once) for the entity tag of a save of this tab whose echo had not
  // come: older ones are dropped with it, their echoes being past.
  function takeOwnEcho(tag) {
    const i = ownTags.indexOf(tag);
    if (i < 0) return false;
    ownTags.splice(0, i + 1);
    return true;
  }

  return {
    token,
    noteEdit,
    noteUserInput: () => (userPending = true),
    force,
    flush,
    isDirty: () => dirty() || !!inFlight,
    // Edits not yet saved (a body sent but unanswered counts).
    hasUnsaved: () => dirty() || !!unanswered,
    // Nothing unsaved and nothing in flight.
    idle: () => !dirty() && !unanswered && !inFlight,
    // Conflicts and refusals hold saving until the person decides.
    held: () => blocked || stopped,
    waitingForEmptied: () => emptiedWait,
    etag: currentEtag,
    adoptEtag: keepEtag,
    takeOwnEcho,
    saving: () => !!inFlight,
    noteEphemeral,
    // Every mutation record of the page goes here (see createPageWriter).
    touched: writer.touched,
    saveMine,
    discard,
    settled,
    sentBodies: () => sent.filter((s) => !s.echoed).map((s) => s.body),
    sentSaveId: (id) => !!id && sent.some((s) => s.saveId === id),
    // The echo of the save with this id came: its body and the bodies sent
    // before it are done.
    saveEchoed: (id) => {
      const i = sent.findIndex((s) => s.saveId === id);
      for (let j = 0; j <= i; j++) sent[j].echoed = true;
    },
    // The echo of body came: it and the bodies sent before it are done.
    echoCame: (body) => {
      const i = sent.findIndex((s) => !s.echoed && s.body === body);
      for (let j = 0; j <= i; j++) sent[j].echoed = true;
    },
  };
}
