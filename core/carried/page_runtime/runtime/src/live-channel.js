// The page's two live-sync lanes ("live": notices, "saved": stored pages).
// Through the origin's shared worker "wisp-sync" when the browser runs it,
// else through two event streams of this document with a resume id of this
// tab. Frames and cursors go to the handlers; nothing here waits for the
// other end, so it never holds up the page or its saves.
//
// The channel also names the stream its saved lane arrives on, for this
// tab's saves to carry (Save-Stream): the server then tells that stream of
// the save without the page. Through the worker the name is the one the
// worker gives while this tab is alone on its subscription; through the
// tab's own streams it is the tab's resume id.

export const LANES = ["live", "saved"];
export const PING_MS = 20000;
const STREAM_RETRY_MIN_MS = 1000;
const STREAM_RETRY_MAX_MS = 30000;

// A resume id: 1 to 128 letters, digits, "-", ".", "_", "~".
export function newResumeId(win) {
  if (win.crypto && win.crypto.randomUUID) return win.crypto.randomUUID();
  return Date.now().toString(36) + "-" + Math.random().toString(36).slice(2);
}

// The address of one lane's stream of a single document, named by the
// tab's resume id.
export function laneStreamURL(address, lane, resumeId) {
  const id = encodeURIComponent(resumeId);
  return "/_/sync?document-url=" + encodeURIComponent(address) + "&lane=" + lane + "&resume-id=" + id + "&stream-id=" + id;
}

// handlers: frame(lane, text), cursor(lane, {seq, resync}), gone(lane),
// rejoined() after the page came back from the back-forward cache.
// The lanes are left when the page is hidden for good or put in the
// back-forward cache, and joined again when it comes back from there.
// Answers {close, stream() (the saved lane's stream name, "" : none),
// sent(saveId) (a save of this tab is going out)}.
export function openLiveChannel({ win, address, handlers }) {
  const doc = win.document;
  let parts = new Set();
  let generation = 0;
  // The saved lane's stream name, and who hears of a save going out.
  let stream = "";
  let announce = () => {};

  function viaWorker(gen) {
    if (typeof win.SharedWorker !== "function") return false;
    const ports = [];
    const workers = [];
    try {
      // One connection per lane: a port holds one subscription.
      for (const lane of LANES) {
        const w = new win.SharedWorker("/_/sync/worker.js", { name: "wisp-sync" });
        workers.push(w);
        ports.push([lane, w.port]);
      }
    } catch {
      return false;
    }
    const send = (msg) => {
      for (const [, port] of ports) port.postMessage(Object.assign({ v: 1 }, msg));
    };
    const visibility = () => send({ type: doc.visibilityState === "hidden" ? "hidden" : "visible" });
    const pinger = win.setInterval(() => send({ type: "ping" }), PING_MS);
    let stopped = false;
    const stop = (leave) => {
      if (stopped) return;
      stopped = true;
      stream = "";
      announce = () => {};
      parts.delete(stop);
      doc.removeEventListener("visibilitychange", visibility);
      win.clearInterval(pinger);
      if (leave) send({ type: "unsubscribe" });
      for (const [, port] of ports) port.close();
    };
    parts.add(stop);
    // A worker the browser will not run (a policy, a failed script): the
    // page follows its own streams instead.
    const fail = () => {
      if (stopped || gen !== generation) return;
      stop(false);
      viaStreams(gen);
    };
    for (const w of workers) w.addEventListener("error", fail);
    for (const [lane, port] of ports) {
      port.onmessage = (e) => {
        const m = e.data;
        if (!m || m.v !== 1 || stopped) return;
        if (m.type === "frame" && typeof m.data === "string") handlers.frame(lane, m.data);
        else if (m.type === "cursor") handlers.cursor(lane, { seq: m.seq, resync: m.resync === true });
        else if (m.type === "gone") handlers.gone(lane);
        else if (m.type === "stream" && lane === "saved") stream = typeof m.id === "string" ? m.id : "";
      };
      port.start();
      port.postMessage({ v: 1, type: "subscribe", document: address, lane });
    }
    const saved = ports.find(([lane]) => lane === "saved")[1];
    announce = (saveId) => saved.postMessage({ v: 1, type: "sent", saveId });
    if (doc.visibilityState === "hidden") visibility();
    doc.addEventListener("visibilitychange", visibility);
    return true;
  }

  function viaStreams(gen) {
    const resumeId = newResumeId(win);
    stream = resumeId;
    for (const lane of LANES) {
      let source = null;
      let retry = null;
      let delay = STREAM_RETRY_MIN_MS;
      const open = () => {
        retry = null;
        if (gen !== generation) return;
        const es = new win.EventSource(laneStreamURL(address, lane, resumeId));
        source = es;
        es.addEventListener("cursor", (e) => {
          delay = STREAM_RETRY_MIN_MS;
          let d = null;
          try {
            d = JSON.parse(e.data);
          } catch {}
          if (d && typeof d === "object") handlers.cursor(lane, { seq: d.seq, resync: d.resync === true });
        });
        es.onmessage = (e) => source === es && handlers.frame(lane, e.data);
        es.onerror = () => {
          // The browser reconnects by itself (with Last-Event-ID) unless it
          // gave up; then the stream is opened again after a back-off.
          if (es.readyState !== 2 || source !== es) return;
          source = null;
          retry = win.setTimeout(open, delay);
          delay = Math.min(delay * 2, STREAM_RETRY_MAX_MS);
        };
      };
      const stop = () => {
        parts.delete(stop);
        stream = "";
        if (retry !== null) win.clearTimeout(retry);
        if (source) source.close();
        source = null;
      };
      parts.add(stop);
      open();
    }
  }

  function connect() {
    generation += 1;
    if (!viaWorker(generation)) viaStreams(generation);
  }
  function disconnect() {
    generation += 1;
    for (const stop of [...parts]) stop(true);
  }
  const hide = () => disconnect();
  const show = (e) => {
    if (!e.persisted) return;
    connect();
    // What happened while the page was away is not replayed.
    if (handlers.rejoined) handlers.rejoined();
  };
  win.addEventListener("pagehide", hide);
  win.addEventListener("pageshow", show);
  connect();
  return {
    close() {
      win.removeEventListener("pagehide", hide);
      win.removeEventListener("pageshow", show);
      disconnect();
    },
    stream: () => stream,
    sent: (saveId) => announce(saveId),
  };
}
