// The served folders' shared worker scripts (files/served-assets, served
// at /_/sync/worker.js and /_/sync/data-worker.js) in a fake world: a clock
// whose timers run only when the test advances it, event sources the test
// opens, feeds and fails, and ports that record what the worker posts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const assets = new URL("../../files/served-assets/src/main/assets/", import.meta.url);
const syncWorker = readFileSync(new URL("sync-worker.js", assets), "utf8");
const dataWorker = readFileSync(new URL("sync-data-worker.js", assets), "utf8");
const ORIGIN = "http://notes.fernwick.localhost:4321";

class FakePort {
  constructor(v) {
    this.v = v;
    this.sent = [];
    this.closed = false;
  }
  postMessage(m) {
    if (this.closed) throw new Error("port closed");
    this.sent.push(structuredClone(m));
  }
  start() {}
  close() {
    this.closed = true;
  }
  addEventListener() {}
  send(m) {
    this.onmessage({ data: { v: this.v, ...m } });
  }
  of(type) {
    return this.sent.filter((m) => m.type === type);
  }
}

function world(script, v) {
  let now = 0;
  let nextId = 1;
  const timers = new Map();
  const sources = [];
  class FakeEventSource {
    constructor(url) {
      this.url = url;
      this.listeners = {};
      this.closed = false;
      sources.push(this);
    }
    addEventListener(type, fn) {
      (this.listeners[type] ||= []).push(fn);
    }
    close() {
      this.closed = true;
    }
    open() {
      this.onopen();
    }
    fail() {
      this.onerror();
    }
    // A served stream's frames carry no id line.
    emit(type, payload) {
      for (const fn of this.listeners[type] || []) fn({ data: JSON.stringify(payload), lastEventId: "" });
    }
    query(name) {
      return new URL(this.url).searchParams.getAll(name);
    }
  }
  const ctx = {
    EventSource: FakeEventSource,
    location: { origin: ORIGIN },
    Date: { now: () => now },
    setTimeout: (fn, ms) => {
      timers.set(nextId, { at: now + ms, fn, every: 0 });
      return nextId++;
    },
    setInterval: (fn, ms) => {
      timers.set(nextId, { at: now + ms, fn, every: ms });
      return nextId++;
    },
    clearTimeout: (id) => timers.delete(id),
    encodeURIComponent,
    URL,
  };
  ctx.self = ctx;
  vm.createContext(ctx);
  vm.runInContext(script, ctx);
  return {
    sources,
    get source() {
      return sources[sources.length - 1];
    },
    connect() {
      const p = new FakePort(v);
      ctx.onconnect({ ports: [p] });
      return p;
    },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let due = null;
        for (const [id, t] of timers) if (t.at <= end && (!due || t.at < due[1].at)) due = [id, t];
        if (!due) break;
        const [id, t] = due;
        now = t.at;
        if (t.every) t.at += t.every;
        else timers.delete(id);
        t.fn();
      }
      now = end;
    },
  };
}

const page = (n) => `${ORIGIN}/${n}.html`;

test("sync worker: positions come from the cursor's and the broadcasts' seq", () => {
  const w = world(syncWorker, 1);
  const a = w.connect();
  const b = w.connect();
  a.send({ type: "subscribe", document: page("a"), lane: "live" });
  b.send({ type: "subscribe", document: page("a"), lane: "live" });
  b.send({ type: "hidden" });
  w.advance(50);
  assert.deepEqual(w.source.query("s"), [`live:0:${page("a")}`]);
  w.source.open();
  w.source.emit("cursor", { sub: 0, seq: 1000 });
  assert.deepEqual(b.of("cursor"), [{ v: 1, type: "cursor", seq: 1000, resync: false }]);
  const relay = { html: "<html>x</html>", sender: "t1", seq: 1005 };
  w.source.emit("s0", relay);
  assert.deepEqual(b.of("frame"), [{ v: 1, type: "frame", data: JSON.stringify(relay) }], "a hidden page hears at once");
  const notice = { type: "notification", msgType: "info", msg: "m" };
  w.source.emit("s0", notice);
  assert.equal(a.of("frame").length, 2, "a notification is a frame of its own");

  // The stream fails (the core restarted): it is rebuilt from seq 1005, not
  // from a notification, and the new core's cursor asks for a resync.
  w.source.fail();
  w.advance(999);
  assert.equal(w.sources.length, 1);
  w.advance(1);
  assert.deepEqual(w.source.query("s"), [`live:1005:${page("a")}`]);
  w.source.open();
  w.source.emit("cursor", { sub: 0, seq: 1005, resync: true });
  assert.deepEqual(b.of("cursor").at(-1), { v: 1, type: "cursor", seq: 1005, resync: true });
  w.source.emit("s0", { html: "<html>y</html>", sender: "t1", seq: 9000 });
  assert.equal(b.of("frame").at(-1).data, JSON.stringify({ html: "<html>y</html>", sender: "t1", seq: 9000 }));
});

test("sync worker: a refused entry is gone, others go on; silent pages go after 60 s", () => {
  const w = world(syncWorker, 1);
  const a = w.connect();
  const b = w.connect();
  a.send({ type: "subscribe", document: page("a"), lane: "saved" });
  b.send({ type: "subscribe", document: "http://elsewhere.localhost:1/b.html", lane: "live" });
  w.advance(50);
  w.source.open();
  w.source.emit("cursor", { sub: 0, seq: 7 });
  w.source.emit("cursor", { sub: 1, error: "not-found" });
  assert.deepEqual(b.of("gone"), [{ v: 1, type: "gone" }]);
  assert.deepEqual(a.of("cursor"), [{ v: 1, type: "cursor", seq: 7, resync: false }]);
  w.advance(50);
  assert.deepEqual(w.source.query("s"), [`saved:7:${page("a")}`], "rebuilt without the refused entry");
  const c = w.connect();
  c.send({ type: "hidden" });
  w.advance(60000);
  assert.equal(c.closed, false);
  w.advance(30000);
  assert.equal(c.closed, true, "hidden pages too after 60 s");
});

test("data worker: no shared data connection answers every tab gone", () => {
  const w = world(dataWorker, 2);
  const a = w.connect();
  const b = w.connect();
  assert.deepEqual(a.sent, [{ v: 2, type: "status", state: "closed" }]);
  a.send({ type: "subscribe", document: page("a"), member: { id: "m1", name: "Ann" } });
  b.send({ type: "subscribe", document: page("b") });
  w.advance(50);
  assert.equal(w.sources.length, 1);
  assert.deepEqual(w.source.query("s"), [page("a"), page("b")]);
  assert.deepEqual(w.source.query("m"), [JSON.stringify({ id: "m1", name: "Ann" })]);
  w.source.fail(); // /_/sync/data answered 404: the stream never opened
  assert.deepEqual(a.of("gone"), [{ v: 2, type: "gone" }]);
  assert.deepEqual(b.of("gone"), [{ v: 2, type: "gone" }]);
  w.advance(60000);
  assert.equal(w.sources.length, 1, "no retry against a connection that is not there");
  const c = w.connect();
  assert.deepEqual(c.sent, [{ v: 2, type: "gone" }]);
});

test("data worker: room events reach the tabs of their document; a stream that opened is retried", () => {
  const w = world(dataWorker, 2);
  const a = w.connect();
  const b = w.connect();
  a.send({ type: "subscribe", document: page("a") });
  b.send({ type: "subscribe", document: page("b") });
  w.advance(50);
  w.source.open();
  w.source.emit("data", { sub: 1, ops: [1] });
  w.source.emit("presence", { sub: 0, members: [{ id: "m1" }] });
  assert.deepEqual(b.of("event"), [{ v: 2, type: "event", event: "data", data: JSON.stringify({ sub: 1, ops: [1] }) }]);
  assert.deepEqual(a.of("event"), []);
  assert.deepEqual(a.of("roster"), [{ v: 2, type: "roster", members: [{ id: "m1" }] }]);
  w.source.fail();
  assert.deepEqual(a.of("gone"), []);
  w.advance(1000);
  assert.equal(w.sources.length, 2);
});

test("data worker: limits of version 2, 256 rooms and members, a query under 8,192 bytes, 300 s hidden", () => {
  const w = world(dataWorker, 2);
  const p = w.connect();
  p.send({ v: 1, type: "subscribe", document: page("a") });
  p.onmessage({ data: { v: 1, type: "subscribe", document: page("a") } });
  assert.deepEqual(p.of("gone"), [], "a version 1 message is not for this worker");
  const tabs = [];
  for (let i = 0; i < 257; i++) {
    const t = w.connect();
    t.send({ type: "subscribe", document: `/${i}.html` });
    tabs.push(t);
  }
  assert.equal(tabs.filter((t) => t.of("gone").length === 1).length, 1, "the 257th room is refused");
  const big = w.connect();
  big.send({ type: "subscribe", document: "/0.html", member: { id: "x", name: "n".repeat(8192) } });
  assert.deepEqual(big.of("gone"), [{ v: 2, type: "gone" }], "the query would not stay under 8,192 bytes");
  const bad = w.connect();
  bad.send({ type: "subscribe", document: "/0.html", member: { name: "no id" } });
  assert.deepEqual(bad.of("gone"), [{ v: 2, type: "gone" }]);
  const hidden = w.connect();
  hidden.send({ type: "hidden" });
  w.advance(270000);
  assert.equal(hidden.closed, false);
  w.advance(60000);
  assert.equal(hidden.closed, true);
});
