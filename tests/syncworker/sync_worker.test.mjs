// The shared live-sync worker "wisp-sync" (core/pages/tabs/sync_worker.js, the
// script GET /_/sync/worker.js serves) in a fake world: a clock whose
// timers run only when the test advances it, event sources the test opens,
// feeds and fails, and message ports that record what the worker posts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const script = readFileSync(new URL("../../core/pages/tabs/sync_worker.js", import.meta.url), "utf8");
const ORIGIN = "http://notes.localhost:1212";
const doc = (n) => `${ORIGIN}/notes/${n}.html`;

class FakePort {
  constructor() {
    this.sent = [];
    this.closed = false;
  }
  postMessage(m) {
    if (this.closed) throw new Error("port closed");
    this.sent.push(structuredClone(m)); // as a real port copies it
  }
  start() {}
  close() {
    this.closed = true;
  }
  addEventListener() {}
  send(m) {
    this.onmessage({ data: { v: 1, ...m } });
  }
  of(type) {
    return this.sent.filter((m) => m.type === type);
  }
}

function world(timing) {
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
    cursor(data) {
      for (const fn of this.listeners.cursor || []) fn({ data: JSON.stringify(data), lastEventId: "" });
    }
    frame(index, id, payload) {
      const data = typeof payload === "string" ? payload : JSON.stringify(payload);
      for (const fn of this.listeners["s" + index] || []) fn({ data, lastEventId: String(id) });
    }
    // The positions the address lists: [lane, since, document] per entry.
    entries() {
      return new URL(this.url).searchParams.getAll("s").map((s) => {
        const [lane, since, ...rest] = s.split(":");
        return [lane, Number(since), rest.join(":")];
      });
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
    wispSyncTiming: timing,
    crypto: { randomUUID: () => "stream-1" },
  };
  ctx.self = ctx;
  vm.createContext(ctx);
  // The texts the worker parses as JSON.
  const parsed = [];
  ctx.parsedTexts = parsed;
  vm.runInContext("{ const parse = JSON.parse; JSON.parse = (t, r) => (self.parsedTexts.push(t), parse(t, r)); }", ctx);
  vm.runInContext(script, ctx);
  return {
    sources,
    parsed,
    get source() {
      return sources[sources.length - 1];
    },
    connect() {
      const p = new FakePort();
      ctx.onconnect({ ports: [p] });
      return p;
    },
    // Runs every timer due within ms, in time order.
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

test("pages subscribing before the stream opens resume from the lowest real position", () => {
  const w = world();
  const a = w.connect();
  const b = w.connect();
  const c = w.connect();
  assert.deepEqual(a.sent, [{ v: 1, type: "status", state: "closed" }]);
  a.send({ type: "subscribe", document: doc("page"), lane: "live", since: 40 });
  b.send({ type: "subscribe", document: doc("page"), lane: "live", since: 25 });
  c.send({ type: "subscribe", document: doc("page"), lane: "live", since: 0 }); // 0 never lowers
  w.advance(50);
  assert.equal(w.sources.length, 1);
  assert.deepEqual(w.source.entries(), [["live", 25, doc("page")]]);
  assert.equal(w.source.url, `${ORIGIN}/_/sync?s=${encodeURIComponent("live:25:" + doc("page"))}&stream-id=stream-1`);
  w.source.open();
  assert.deepEqual(a.of("status").at(-1), { v: 1, type: "status", state: "open" });
  w.source.cursor({ sub: 0, seq: 25 });
  for (const p of [a, b, c]) assert.deepEqual(p.of("cursor"), [{ v: 1, type: "cursor", seq: 25, resync: false }]);
  w.source.frame(0, 26, { html: "<p>26</p>", sender: "x", seq: 26 });
  for (const p of [a, b, c]) assert.equal(p.of("frame").length, 1);

  // A page that subscribes later is told the cursor and given the latest frame.
  const d = w.connect();
  d.send({ type: "subscribe", document: doc("page"), lane: "live", since: 26 });
  assert.deepEqual(d.of("cursor"), [{ v: 1, type: "cursor", seq: 26, resync: false }]);
  assert.deepEqual(d.of("frame"), [{ v: 1, type: "frame", data: JSON.stringify({ html: "<p>26</p>", sender: "x", seq: 26 }) }]);
  assert.equal(w.sources.length, 1, "joining an open subscription rebuilds nothing");
});

test("a position of 0 never lowers another page's position", () => {
  const w = world();
  w.connect().send({ type: "subscribe", document: doc("page"), lane: "saved", since: 0 });
  w.connect().send({ type: "subscribe", document: doc("page"), lane: "saved", since: 40 });
  w.connect().send({ type: "subscribe", document: doc("page"), lane: "saved" });
  w.advance(50);
  assert.deepEqual(w.source.entries(), [["saved", 40, doc("page")]]);
});

test("bad subscriptions and the 257th are answered gone without touching the stream", () => {
  const w = world();
  const bad = w.connect();
  for (const m of [
    { document: "", lane: "live" },
    { document: doc("p"), lane: "other" },
    { document: doc("p"), lane: "live", since: -1 },
    { document: doc("p"), lane: "live", since: 1.5 },
  ])
    bad.send({ type: "subscribe", ...m });
  assert.equal(bad.of("gone").length, 4);
  const ports = [];
  for (let i = 0; i < 256; i++) {
    const p = w.connect();
    p.send({ type: "subscribe", document: doc("p" + i), lane: "live" });
    ports.push(p);
  }
  w.advance(50);
  assert.equal(w.sources.length, 1);
  assert.equal(w.source.entries().length, 256);
  const extra = w.connect();
  extra.send({ type: "subscribe", document: doc("p256"), lane: "live" });
  assert.deepEqual(extra.of("gone"), [{ v: 1, type: "gone" }]);
  w.advance(1000);
  assert.equal(w.sources.length, 1, "the stream of the others is not rebuilt");
  assert.ok(ports.every((p) => p.of("gone").length === 0));
});

test("a not-found cursor answers gone and the stream is rebuilt without it", () => {
  const w = world();
  const a = w.connect();
  const b = w.connect();
  a.send({ type: "subscribe", document: doc("a"), lane: "live" });
  b.send({ type: "subscribe", document: doc("b"), lane: "live" });
  w.advance(50);
  const first = w.source;
  first.open();
  first.cursor({ sub: 0, seq: 100 });
  first.frame(0, 105, { html: "<p>a</p>", sender: "x", seq: 105 });
  first.cursor({ sub: 1, error: "not-found" });
  assert.deepEqual(b.of("gone"), [{ v: 1, type: "gone" }]);
  assert.equal(a.of("gone").length, 0);
  w.advance(50);
  assert.ok(first.closed);
  assert.equal(w.sources.length, 2);
  assert.deepEqual(w.source.entries(), [["live", 105, doc("a")]]);
  // Frames of the old stream no longer count.
  first.frame(0, 200, { html: "<p>late</p>", sender: "x", seq: 200 });
  assert.equal(a.of("frame").length, 1);
});

test("a page subscribing later is given the stored page and the disk change remembered, told from the frame's text", () => {
  const big = "<!DOCTYPE html><html><head></head><body>" + '<p title="x">"type": "html": \\</p>\n'.repeat(2000) + "</body></html>";
  const page = JSON.stringify({ html: big, sender: "file-system", seq: 2 });
  const external = { kind: "external-change", html: big, sender: "file-system", etag: "e" };
  // Each case: the frame's text, whether it is remembered for later pages,
  // and whether its whole text is parsed to tell.
  const cases = [
    ["a stored page", page, true, false],
    ["a stored page with its tag", JSON.stringify({ html: big, sender: "file-system", seq: 2, etag: "e" }), true, false],
    ["an empty page", JSON.stringify({ html: "", sender: "x", seq: 2 }), true, false],
    ["a change on disk", JSON.stringify({ type: "notification", msgType: "warning", msg: "m", seq: 2, data: external }), true, true],
    ["a page's opening, then a notice's members", page.slice(0, -1) + ',"type":"notification","msg":"a.html changed on disk outside this tab"}', true, true],
    ["a second page member", page.slice(0, -1) + ',"html":"<p>x</p>"}', true, true],
    ["a page cut short", page.slice(0, -1), false, true],
    ["a page whose members after it are junk", page.replace('"seq":2', '"seq":'), false, true],
    ["a quote left open in the page", '{"html":"a"b","sender":"x","seq":2}', false, true],
    ["no page", JSON.stringify({ etag: "e", seq: 2 }), false, true],
    ["not JSON", "not json", false, true],
  ];
  for (const [name, text, remembered, whole] of cases) {
    const w = world();
    const a = w.connect();
    a.send({ type: "subscribe", document: doc("a"), lane: "saved" });
    w.advance(50);
    w.source.cursor({ sub: 0, seq: 1 });
    w.source.frame(0, 2, text);
    assert.equal(w.parsed.includes(text), whole, name);
    w.source.frame(0, 3, { etag: "later", seq: 3 });
    assert.equal(a.of("frame").length, 2, name);
    const b = w.connect();
    b.send({ type: "subscribe", document: doc("a"), lane: "saved", since: 1 });
    const want = remembered ? [text, JSON.stringify({ etag: "later", seq: 3 })] : [JSON.stringify({ etag: "later", seq: 3 })];
    assert.deepEqual(b.of("frame").map((m) => m.data), want, name);
  }
  // The notice's members after a page's opening make it the change on disk,
  // kept beside the stored page.
  const w = world();
  const a = w.connect();
  a.send({ type: "subscribe", document: doc("a"), lane: "saved" });
  w.advance(50);
  w.source.cursor({ sub: 0, seq: 1 });
  const disk = page.slice(0, -1).replace('"seq":2', '"seq":3') + ',"type":"notification","msg":"a.html changed on disk outside this tab"}';
  w.source.frame(0, 2, page);
  w.source.frame(0, 3, disk);
  w.source.frame(0, 4, { etag: "later", seq: 4 });
  const b = w.connect();
  b.send({ type: "subscribe", document: doc("a"), lane: "saved", since: 1 });
  assert.deepEqual(b.of("frame").map((m) => m.data), [page, disk, JSON.stringify({ etag: "later", seq: 4 })]);
});

test("a page alone on its subscription is told the stream's id, a page sharing it none", () => {
  const w = world();
  const a = w.connect();
  const b = w.connect();
  const ids = (p) => p.of("stream").map((m) => m.id);
  a.send({ type: "subscribe", document: doc("a"), lane: "saved" });
  assert.deepEqual(ids(a), ["stream-1"]);
  b.send({ type: "subscribe", document: doc("a"), lane: "saved" });
  assert.deepEqual(ids(a), ["stream-1", ""]);
  assert.deepEqual(ids(b), [""]);
  // Another lane is another subscription.
  const live = w.connect();
  live.send({ type: "subscribe", document: doc("a"), lane: "live" });
  assert.deepEqual(ids(live), ["stream-1"]);
  b.send({ type: "unsubscribe" });
  assert.deepEqual(ids(a), ["stream-1", "", "stream-1"]);
  assert.deepEqual(ids(b), [""]);
  w.advance(50);
  assert.equal(new URL(w.source.url).searchParams.get("stream-id"), "stream-1");
});

test("a page's own save comes to it without the page, found without parsing the page", () => {
  const big = "<!DOCTYPE html><html><head></head><body>" + '<p title="x">","saveId":"s1"}</p>\n'.repeat(2000) + "</body></html>";
  const w = world();
  const a = w.connect();
  const b = w.connect();
  for (const p of [a, b]) p.send({ type: "subscribe", document: doc("a"), lane: "saved" });
  w.advance(50);
  w.source.cursor({ sub: 0, seq: 1 });
  a.send({ type: "sent", saveId: "s1" });
  a.send({ type: "sent", saveId: "" }); // no id: nothing to remember
  // Each case: the frame, what a and what b get.
  const mine = JSON.stringify({ html: big, sender: "file-system", seq: 2, etag: "e", saveId: "s1" });
  const members = JSON.stringify({ sender: "file-system", seq: 2, etag: "e", saveId: "s1" });
  const theirs = JSON.stringify({ html: big, sender: "file-system", seq: 3, saveId: "s2" });
  const untold = JSON.stringify({ html: big, sender: "file-system", seq: 4 });
  const pageless = JSON.stringify({ sender: "file-system", seq: 5, saveId: "s1" });
  const cases = [
    ["a's save", mine, members, mine],
    ["another's save", theirs, theirs, theirs],
    ["a save id not told", untold, untold, untold],
    ["told without the page by the server", pageless, pageless, pageless],
  ];
  let id = 2;
  for (const [name, text, toA, toB] of cases) {
    w.source.frame(0, id++, text);
    assert.equal(a.of("frame").at(-1).data, toA, name);
    assert.equal(b.of("frame").at(-1).data, toB, name);
  }
  assert.ok(!w.parsed.includes(mine), "a's page was parsed");
  // A page joining later is given the last page as stored, whole.
  const c = w.connect();
  c.send({ type: "subscribe", document: doc("a"), lane: "saved", since: 1 });
  assert.ok(c.of("frame").some((m) => m.data === untold));
  // A page remembers its last 8 save ids.
  for (let i = 0; i < 8; i++) a.send({ type: "sent", saveId: "later" + i });
  w.source.frame(0, id++, mine);
  assert.equal(a.of("frame").at(-1).data, mine, "an id past the last 8 is forgotten");
});

test("a hidden page gets every frame at once", () => {
  const w = world();
  const a = w.connect();
  a.send({ type: "subscribe", document: doc("a"), lane: "live" });
  a.send({ type: "hidden" });
  w.advance(50);
  w.source.cursor({ sub: 0, seq: 1 });
  w.source.frame(0, 2, { type: "notification", msgType: "warning", msg: "a.html changed on disk outside this tab", seq: 2 });
  w.source.frame(0, 3, { html: "<p>b</p>", sender: "y", seq: 3 });
  assert.equal(a.of("frame").length, 2);
  // Becoming visible again sends nothing it already has.
  a.send({ type: "visible" });
  assert.equal(a.of("frame").length, 2);
});

test("a resync cursor tells every later page to resync too", () => {
  const w = world();
  const a = w.connect();
  a.send({ type: "subscribe", document: doc("a"), lane: "live", since: 10 });
  w.advance(50);
  w.source.cursor({ sub: 0, seq: 10, resync: true });
  assert.deepEqual(a.of("cursor"), [{ v: 1, type: "cursor", seq: 10, resync: true }]);
  const b = w.connect();
  b.send({ type: "subscribe", document: doc("a"), lane: "live", since: 10 });
  assert.deepEqual(b.of("cursor"), [{ v: 1, type: "cursor", seq: 10, resync: true }]);
});

test("a failed stream is reopened after 1, 2, 4 ... at most 30 seconds, from the current positions", () => {
  const w = world();
  const a = w.connect();
  a.send({ type: "subscribe", document: doc("a"), lane: "live" });
  w.advance(50);
  w.source.open();
  w.source.cursor({ sub: 0, seq: 7 });
  w.source.frame(0, 9, { html: "<p>9</p>", sender: "x", seq: 9 });
  const delays = [1000, 2000, 4000, 8000, 16000, 30000, 30000];
  for (const delay of delays) {
    const before = w.sources.length;
    const failed = w.source;
    a.send({ type: "ping" }); // the page stays alive meanwhile
    failed.fail();
    assert.ok(failed.closed, "the browser's own reconnect is not used");
    assert.equal(a.of("status").at(-1).state, "connecting");
    w.advance(delay - 1);
    assert.equal(w.sources.length, before, `nothing before ${delay} ms`);
    w.advance(1);
    assert.equal(w.sources.length, before + 1, `reopened after ${delay} ms`);
    assert.deepEqual(w.source.entries(), [["live", 9, doc("a")]]);
  }
  // An answer resets the delay.
  w.source.open();
  w.source.fail();
  w.advance(1000);
  assert.equal(w.sources.length, delays.length + 2);
});

test("silent pages are dropped after 60 s visible, 300 s hidden, checked every 30 s", () => {
  const w = world();
  const visible = w.connect();
  const hidden = w.connect();
  const pinging = w.connect();
  visible.send({ type: "subscribe", document: doc("v"), lane: "live" });
  hidden.send({ type: "subscribe", document: doc("h"), lane: "live" });
  hidden.send({ type: "hidden" });
  pinging.send({ type: "ping" });
  assert.deepEqual(pinging.of("pong"), [{ v: 1, type: "pong" }]);
  w.advance(60000);
  assert.ok(!visible.closed, "not yet past 60 s at the 60 s check");
  pinging.send({ type: "ping" });
  for (let t = 0; t < 8; t++) {
    w.advance(30000);
    pinging.send({ type: "ping" });
    if (t === 0) assert.ok(visible.closed, "dropped at the 90 s check");
  }
  assert.ok(!hidden.closed, "a hidden page keeps 300 s (checked at 300 s)");
  w.advance(30000);
  assert.ok(hidden.closed);
  assert.ok(!pinging.closed);
  // The last subscription left: the stream closes at the next rebuild.
  w.advance(50);
  assert.equal(pinging.of("status").at(-1).state, "closed");
  // Messages without v: 1 are ignored.
  pinging.onmessage({ data: { type: "ping" } });
  assert.equal(pinging.of("pong").length, 10);
});
