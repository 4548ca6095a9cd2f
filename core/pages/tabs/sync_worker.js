// wisp-sync: the shared worker of one origin's live sync. Pages start it as
// new SharedWorker("/_/sync/worker.js", { name: "wisp-sync" }); it holds
// the origin's one shared stream (GET /_/sync?s=lane:since:address&...&
// stream-id=ID) and fans its frames out to the subscribed pages over their
// ports. When the set of subscriptions changes it reopens the stream from a
// new address, each subscription resuming from the last frame number it
// saw; a failed stream is reopened after 1 s, 2 s, 4 s ... at most 30 s.
//
// A page alone on its subscription is told the stream's id: its saves name
// it (Save-Stream), and the server then sends this stream that save's
// stored page without the page. A page that shares its subscription is told
// no id (the others need the page); each save id it announces ("sent") has
// the page's own echo come to it as the frame's members without the page,
// found without parsing the page.
//
// Messages both ways carry v: 1. Page to worker: subscribe {document, lane,
// since?}, unsubscribe, visible, hidden, ping, sent {saveId}. Worker to
// page: status {state}, pong, gone, cursor {seq, resync}, frame {data},
// stream {id} ("" : none).
"use strict";

(() => {
  const DEFAULTS = {
    debounce: 50, // subscription change -> stream rebuild
    portTTL: 60000, // a silent visible page is dropped
    hiddenPortTTL: 300000, // a silent hidden page is dropped
    sweep: 30000, // how often silent pages are looked for
    backoffMin: 1000, // first delay before reopening a failed stream
    backoffMax: 30000, // largest delay
  };
  const MAX_SUBS = 256;
  // How many of its save ids a page announced are remembered for it.
  const SENT_KEPT = 8;
  // The stream's id, named by the saves of a page alone on its subscription.
  const STREAM_ID = self.crypto && self.crypto.randomUUID
    ? self.crypto.randomUUID()
    : Date.now().toString(36) + "-" + Math.random().toString(36).slice(2);

  // A timing value, replaceable through self.wispSyncTiming.
  const timing = (name) => {
    const t = self.wispSyncTiming;
    return t && typeof t[name] === "number" ? t[name] : DEFAULTS[name];
  };

  const subs = new Map(); // "lane\naddress" -> subscription
  const ports = new Map(); // port -> { key, visible, seen, since, lastSeen, cursored, sent, told }
  let source = null;
  let state = "closed";
  let current = []; // the subscriptions of the open stream, by index
  let rebuildTimer = null;
  let reconnectTimer = null;
  let backoff = timing("backoffMin");

  const keyOf = (lane, document) => lane + "\n" + document;

  // Posts to a page; a port that cannot take it is dropped.
  function post(port, msg) {
    try {
      port.postMessage(Object.assign({ v: 1 }, msg));
      return true;
    } catch (_) {
      drop(port);
      return false;
    }
  }

  function setState(next) {
    if (state === next) return;
    state = next;
    for (const port of [...ports.keys()]) post(port, { type: "status", state });
  }

  function connect(port) {
    ports.set(port, { key: null, visible: true, seen: 0, since: 0, lastSeen: Date.now(), cursored: false, sent: [],
                      told: null });
    port.onmessage = (e) => receive(port, e.data);
    port.onmessageerror = () => drop(port);
    if (typeof port.addEventListener === "function") port.addEventListener("close", () => drop(port));
    if (typeof port.start === "function") port.start();
    post(port, { type: "status", state });
  }

  function receive(port, m) {
    const info = ports.get(port);
    if (!info || !m || typeof m !== "object" || m.v !== 1) return;
    info.lastSeen = Date.now();
    switch (m.type) {
      case "subscribe":
        subscribe(port, info, m);
        break;
      case "unsubscribe":
        leave(port, info);
        break;
      case "visible":
        info.visible = true;
        deliverLatest(port, info);
        break;
      case "hidden":
        info.visible = false;
        break;
      case "ping":
        post(port, { type: "pong" });
        break;
      case "sent":
        if (typeof m.saveId === "string" && m.saveId !== "") {
          info.sent.push(m.saveId);
          if (info.sent.length > SENT_KEPT) info.sent.shift();
        }
        break;
    }
  }

  // Tells each page of sub the stream id its saves may name: the id while
  // it is alone on sub, else none.
  function tellStream(sub) {
    const id = sub.ports.size === 1 ? STREAM_ID : "";
    for (const port of [...sub.ports]) {
      const info = ports.get(port);
      if (!info || info.told === id) continue;
      info.told = id;
      post(port, { type: "stream", id });
    }
  }

  function subscribe(port, info, m) {
    const since = m.since === undefined ? 0 : m.since;
    if (typeof m.document !== "string" || m.document === "" || (m.lane !== "live" && m.lane !== "saved") ||
        !Number.isSafeInteger(since) || since < 0) {
      post(port, { type: "gone" });
      return;
    }
    leave(port, info);
    const key = keyOf(m.lane, m.document);
    let sub = subs.get(key);
    if (!sub) {
      if (subs.size >= MAX_SUBS) {
        post(port, { type: "gone" });
        return;
      }
      sub = { document: m.document, lane: m.lane, since, opened: false, latest: null, content: {},
              needsResync: false, ports: new Set(), index: -1 };
      subs.set(key, sub);
      scheduleRebuild();
    } else if (!sub.opened && since > 0 && (sub.since === 0 || since < sub.since)) {
      // 0 means no position: it never lowers a real one.
      sub.since = since;
    }
    sub.ports.add(port);
    info.key = key;
    info.seen = 0;
    info.since = since;
    info.cursored = false;
    info.told = null;
    tellStream(sub);
    if (sub.opened) {
      sendCursor(port, info, sub, sub.needsResync);
      deliverLatest(port, info);
    }
  }

  function leave(port, info) {
    const key = info.key;
    if (key === null) return;
    info.key = null;
    const sub = subs.get(key);
    if (!sub) return;
    sub.ports.delete(port);
    if (sub.ports.size === 0) {
      subs.delete(key);
      scheduleRebuild();
    } else {
      tellStream(sub);
    }
  }

  function drop(port) {
    const info = ports.get(port);
    if (!info) return;
    ports.delete(port);
    leave(port, info);
    try {
      port.close();
    } catch (_) {}
  }

  function sendCursor(port, info, sub, resync) {
    const behind = !info.cursored && info.since > 0 && info.since < sub.since && !sub.content.disk &&
                   !sub.content.peer;
    info.cursored = true;
    post(port, { type: "cursor", seq: sub.since, resync: !!resync || behind });
  }

  // The remembered content and the latest frame a page has not seen, oldest first.
  function deliverLatest(port, info) {
    const sub = info.key === null ? null : subs.get(info.key);
    if (!sub || !sub.latest || sub.latest.id === info.seen) return;
    const frames = [sub.content.disk, sub.content.peer, sub.latest].filter(Boolean).sort((a, b) => a.id - b.id);
    for (const f of frames) {
      if (f.id > info.seen) {
        info.seen = f.id;
        if (!post(port, { type: "frame", data: f.data })) return;
      }
    }
  }

  function scheduleRebuild() {
    if (rebuildTimer !== null) return;
    rebuildTimer = setTimeout(() => {
      rebuildTimer = null;
      rebuild();
    }, timing("debounce"));
  }

  function cancelTimers() {
    if (rebuildTimer !== null) clearTimeout(rebuildTimer);
    if (reconnectTimer !== null) clearTimeout(reconnectTimer);
    rebuildTimer = reconnectTimer = null;
  }

  function closeSource() {
    if (source) source.close();
    source = null;
  }

  function rebuild() {
    cancelTimers();
    closeSource();
    if (subs.size === 0) {
      current = [];
      setState("closed");
      return;
    }
    current = [...subs.values()];
    current.forEach((sub, i) => (sub.index = i));
    const query = current.map((s) => "s=" + encodeURIComponent(s.lane + ":" + s.since + ":" + s.document));
    query.push("stream-id=" + encodeURIComponent(STREAM_ID));
    const es = new EventSource(self.location.origin + "/_/sync?" + query.join("&"));
    source = es;
    setState("connecting");
    es.onopen = () => {
      if (source !== es) return;
      backoff = timing("backoffMin");
      setState("open");
    };
    es.addEventListener("cursor", (e) => {
      if (source === es) onCursor(e);
    });
    for (const sub of current) {
      es.addEventListener("s" + sub.index, (e) => {
        if (source === es) onFrame(sub, e);
      });
    }
    es.onerror = () => {
      if (source !== es) return;
      // The browser's own reconnect would reuse the old positions.
      closeSource();
      setState("connecting");
      reconnectTimer = setTimeout(() => {
        reconnectTimer = null;
        rebuild();
      }, backoff);
      backoff = Math.min(backoff * 2, timing("backoffMax"));
    };
  }

  function onCursor(e) {
    let d;
    try {
      d = JSON.parse(e.data);
    } catch (_) {
      return;
    }
    if (!d || typeof d !== "object" || !Number.isInteger(d.sub)) return;
    const sub = current[d.sub];
    if (!sub) return;
    const key = keyOf(sub.lane, sub.document);
    if (subs.get(key) !== sub) return;
    if (d.error) {
      for (const port of [...sub.ports]) {
        const info = ports.get(port);
        if (info) info.key = null;
        post(port, { type: "gone" });
      }
      subs.delete(key);
      scheduleRebuild();
      return;
    }
    sub.opened = true;
    const resync = d.resync === true;
    if (resync) {
      sub.latest = null;
      sub.content = {};
      sub.needsResync = true;
    }
    if (typeof d.seq === "number") sub.since = d.seq;
    for (const port of [...sub.ports]) {
      const info = ports.get(port);
      if (info) sendCursor(port, info, sub, resync);
    }
  }

  // What a frame is, read from its text: a frame of a stored page or a
  // snapshot (the page first, then its sender) is told by its members after
  // the page, the page itself not decoded (it may be megabytes); any other is
  // parsed whole. null: no JSON object. Inside a JSON string every quote is
  // escaped, so a member's name found in the text is a member's.
  const PAGE_OPENING = '{"html":"';
  const AFTER_PAGE = '","sender":"';
  // Whether every quote of text from from to to is escaped (the text of one
  // JSON string, its own quotes left out).
  function quotesEscaped(text, from, to) {
    for (let i = text.indexOf('"', from); i >= 0 && i < to; i = text.indexOf('"', i + 1)) {
      let k = i;
      while (k > from && text.charCodeAt(k - 1) === 92) k--;
      if ((i - k) % 2 === 0) return false;
    }
    return true;
  }
  function frameHead(text) {
    if (text.startsWith(PAGE_OPENING) && text.indexOf('"type":') < 0 && text.indexOf('"html":', PAGE_OPENING.length) < 0) {
      const end = text.lastIndexOf(AFTER_PAGE);
      if (end >= PAGE_OPENING.length && quotesEscaped(text, PAGE_OPENING.length, end)) {
        try {
          const rest = JSON.parse("{" + text.slice(end + 2));
          if (rest && typeof rest === "object" && !("html" in rest) && !("type" in rest)) return Object.assign(rest, { html: "" });
        } catch (_) {}
      }
    }
    try {
      return JSON.parse(text);
    } catch (_) {
      return null;
    }
  }
  // The members after the page of a frame that opens with one, parsed
  // without the page (null: none, or not JSON). The last '","sender":"' is
  // the one after the page: inside a JSON string no quote goes unescaped.
  function membersAfterPage(text) {
    if (!text.startsWith(PAGE_OPENING)) return null;
    const end = text.lastIndexOf(AFTER_PAGE);
    if (end < PAGE_OPENING.length) return null;
    try {
      const rest = JSON.parse("{" + text.slice(end + 2));
      return rest && typeof rest === "object" && !("html" in rest) ? rest : null;
    } catch (_) {
      return null;
    }
  }

  // The frame the port gets: a page's own save comes as the frame's
  // members without the page.
  function frameFor(info, text, members) {
    if (!members || typeof members.saveId !== "string" || !info.sent.includes(members.saveId)) return text;
    return JSON.stringify(members);
  }

  function onFrame(sub, e) {
    const id = Number(e.lastEventId);
    if (Number.isFinite(id) && id > sub.since) sub.since = id;
    const frame = { id: sub.since, data: e.data };
    sub.latest = frame;
    const d = frameHead(e.data);
    if (d && d.type === "notification" &&
        ((d.data && typeof d.data === "object" && d.data.kind === "external-change") ||
         (typeof d.msg === "string" && d.msg.endsWith("changed on disk outside this tab")))) {
      sub.content.disk = frame;
    } else if (d && typeof d.html === "string") {
      sub.content.peer = frame;
    }
    // Only read when a page of sub announced its saves.
    let members;
    // Hidden pages get every frame at once too.
    for (const port of [...sub.ports]) {
      const info = ports.get(port);
      if (!info) continue;
      info.seen = frame.id;
      if (info.sent.length && members === undefined) members = membersAfterPage(e.data);
      post(port, { type: "frame", data: info.sent.length ? frameFor(info, e.data, members) : e.data });
    }
  }

  function sweep() {
    const now = Date.now();
    for (const [port, info] of [...ports]) {
      const ttl = info.visible ? timing("portTTL") : timing("hiddenPortTTL");
      if (now - info.lastSeen > ttl) drop(port);
    }
  }

  setInterval(sweep, timing("sweep"));
  self.onconnect = (e) => connect(e.ports[0]);
})();
