// wisp-sync-data of a served folder: the shared data worker of an origin's
// editing tabs. Tabs start it as new SharedWorker("/_/sync/data-worker.js",
// { name: "wisp-sync-data" }); it holds one live-sync connection for every
// editing tab of the origin (GET /_/sync/data?s=<document>&m=<member>...,
// one s per subscribed document and one m per member of the presence
// roster, the whole query under 8,192 bytes) and hands each tab the room
// events of its document and the roster.
//
// The rooms are the live-room service's. While the origin's
// /_/sync/data answers no stream (404 without the service), a stream that
// fails before it ever opened tells every tab "gone" once: the tab then
// keeps its own connection. A stream that fails after it opened is
// reopened after 1 s, 2 s, 4 s ... at most 30 s; a change of the
// subscriptions or of the roster reopens it after 50 ms. Every 30 s, tabs
// not heard from for 60 s (300 s while hidden) are dropped.
//
// Messages both ways carry v: 2.
// Tab to worker:
//   {v: 2, type: "subscribe", document: "<address>", member: {id: "<text>", ...}}
//       join the document's room as that member (the member is optional);
//   {v: 2, type: "presence", member: {id, ...}}   update this tab's member;
//   {v: 2, type: "unsubscribe"}; {v: 2, type: "visible"}; {v: 2, type: "hidden"};
//   {v: 2, type: "ping"}.
// Worker to tab:
//   {v: 2, type: "status", state: "closed" | "connecting" | "open"};
//   {v: 2, type: "pong"};
//   {v: 2, type: "gone"}   the worker cannot serve this tab (bad message,
//                          a limit reached, or no shared data connection);
//   {v: 2, type: "event", event: "data" | "data-state" | "data-writer", data: "<JSON text>"}
//                          a room event of the tab's document;
//   {v: 2, type: "roster", members: [{...}, ...]}   the document's presence roster.
"use strict";

(() => {
  const DEFAULTS = {
    debounce: 50,
    portTTL: 60000,
    hiddenPortTTL: 300000,
    sweep: 30000,
    backoffMin: 1000,
    backoffMax: 30000,
  };
  const V = 2;
  const MAX_SUBS = 256;
  const MAX_MEMBERS = 256;
  const MAX_QUERY = 8192; // bytes of the stream's query, exclusive
  const ROOM_EVENTS = ["data", "data-state", "data-writer"];

  const timing = (name) => {
    const t = self.wispSyncTiming;
    return t && typeof t[name] === "number" ? t[name] : DEFAULTS[name];
  };

  const rooms = new Map(); // document -> { ports: Set, index }
  const ports = new Map(); // port -> { document, member, visible, lastSeen }
  let source = null;
  let state = "closed";
  let opened = false; // the stream ever opened
  let unavailable = false; // the origin has no shared data connection
  let current = [];
  let rebuildTimer = null;
  let reconnectTimer = null;
  let backoff = timing("backoffMin");

  function post(port, msg) {
    try {
      port.postMessage(Object.assign({ v: V }, msg));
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
    ports.set(port, { document: null, member: null, visible: true, lastSeen: Date.now() });
    port.onmessage = (e) => receive(port, e.data);
    port.onmessageerror = () => drop(port);
    if (typeof port.start === "function") port.start();
    if (unavailable) {
      post(port, { type: "gone" });
      return;
    }
    post(port, { type: "status", state });
  }

  function receive(port, m) {
    const info = ports.get(port);
    if (!info || !m || typeof m !== "object" || m.v !== V) return;
    info.lastSeen = Date.now();
    switch (m.type) {
      case "subscribe":
        subscribe(port, info, m);
        break;
      case "presence":
        if (info.document === null || !validMember(m.member)) return refuse(port, info);
        info.member = m.member;
        if (!fits()) return refuse(port, info);
        scheduleRebuild();
        break;
      case "unsubscribe":
        leave(port, info);
        break;
      case "visible":
        info.visible = true;
        break;
      case "hidden":
        info.visible = false;
        break;
      case "ping":
        post(port, { type: "pong" });
        break;
    }
  }

  const validMember = (m) =>
    m === undefined || m === null || (typeof m === "object" && typeof m.id === "string" && m.id !== "");

  function members() {
    const out = [];
    for (const info of ports.values()) if (info.document !== null && info.member) out.push(info.member);
    return out;
  }

  function query(docs, roster) {
    const parts = docs.map((d) => "s=" + encodeURIComponent(d));
    for (const m of roster) parts.push("m=" + encodeURIComponent(JSON.stringify(m)));
    return parts.join("&");
  }

  // Whether the rooms and the roster still fit the limits.
  function fits() {
    const roster = members();
    return rooms.size <= MAX_SUBS && roster.length <= MAX_MEMBERS && query([...rooms.keys()], roster).length < MAX_QUERY;
  }

  function refuse(port, info) {
    leave(port, info);
    post(port, { type: "gone" });
  }

  function subscribe(port, info, m) {
    if (unavailable || typeof m.document !== "string" || m.document === "" || !validMember(m.member)) {
      return refuse(port, info);
    }
    leave(port, info);
    let room = rooms.get(m.document);
    const fresh = !room;
    if (fresh) {
      room = { ports: new Set(), index: -1 };
      rooms.set(m.document, room);
    }
    room.ports.add(port);
    info.document = m.document;
    info.member = m.member || null;
    if (!fits()) return refuse(port, info);
    scheduleRebuild();
  }

  function leave(port, info) {
    const doc = info.document;
    if (doc === null) return;
    info.document = null;
    const hadMember = !!info.member;
    info.member = null;
    const room = rooms.get(doc);
    if (!room) return;
    room.ports.delete(port);
    if (room.ports.size === 0) rooms.delete(doc);
    if (room.ports.size === 0 || hadMember) scheduleRebuild();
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

  function scheduleRebuild() {
    if (rebuildTimer !== null || unavailable) return;
    rebuildTimer = setTimeout(() => {
      rebuildTimer = null;
      rebuild();
    }, timing("debounce"));
  }

  function closeSource() {
    if (source) source.close();
    source = null;
  }

  function rebuild() {
    if (reconnectTimer !== null) clearTimeout(reconnectTimer);
    reconnectTimer = null;
    closeSource();
    if (rooms.size === 0 || unavailable) {
      current = [];
      setState("closed");
      return;
    }
    current = [...rooms.keys()];
    current.forEach((d, i) => (rooms.get(d).index = i));
    const es = new EventSource(self.location.origin + "/_/sync/data?" + query(current, members()));
    source = es;
    setState("connecting");
    es.onopen = () => {
      if (source !== es) return;
      opened = true;
      backoff = timing("backoffMin");
      setState("open");
    };
    for (const name of ROOM_EVENTS) es.addEventListener(name, (e) => source === es && onRoomEvent(name, e));
    es.addEventListener("presence", (e) => source === es && onRoster(e));
    es.onerror = () => {
      if (source !== es) return;
      closeSource();
      if (!opened) return goneForAll();
      setState("connecting");
      reconnectTimer = setTimeout(() => {
        reconnectTimer = null;
        rebuild();
      }, backoff);
      backoff = Math.min(backoff * 2, timing("backoffMax"));
    };
  }

  // No shared data connection for this origin: every tab is told once.
  function goneForAll() {
    unavailable = true;
    current = [];
    rooms.clear();
    for (const [port, info] of [...ports]) {
      info.document = null;
      info.member = null;
      post(port, { type: "gone" });
    }
    setState("closed");
  }

  // The room a frame is for: its "sub" index into the stream's documents.
  function roomOf(e) {
    let d;
    try {
      d = JSON.parse(e.data);
    } catch (_) {
      return [null, null];
    }
    const doc = d && Number.isInteger(d.sub) ? current[d.sub] : undefined;
    const room = doc === undefined ? null : rooms.get(doc);
    return [room || null, d];
  }

  function onRoomEvent(name, e) {
    const [room] = roomOf(e);
    if (!room) return;
    for (const port of [...room.ports]) post(port, { type: "event", event: name, data: e.data });
  }

  function onRoster(e) {
    const [room, d] = roomOf(e);
    if (!room || !Array.isArray(d.members)) return;
    for (const port of [...room.ports]) post(port, { type: "roster", members: d.members.slice(0, MAX_MEMBERS) });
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
