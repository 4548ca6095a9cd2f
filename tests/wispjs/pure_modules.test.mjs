// The runtime's modules that need no browser, under Node's test runner.
import { test } from "node:test";
import assert from "node:assert/strict";

const src = new URL("../../core/carried/page_runtime/runtime/src/", import.meta.url);
const { classifyAnswer, forceResult } = await import(new URL("save-answers.js", src));
const { saveDueAt, retryDelay, gapEndsAt, QUIET_MS, MAX_WAIT_MS, GAP_MAX_MS } = await import(new URL("save-schedule.js", src));
const { runtimeMapFromText, originalAddress, servingAttributes } = await import(new URL("runtime-urls.js", src));
const { isEdit, isQuietNode } = await import(new URL("edit-filter.js", src));
const { fingerprints } = await import(new URL("page-merge.js", src));

test("save answers", () => {
  const conflictMsg = "page.html changed since you last loaded it. Your version was not saved.";
  const cases = [
    [200, { ok: true, etag: "\"b\"" }, "s1", "saved", "\"b\""],
    [412, { ok: false, code: "conflict", msg: conflictMsg, etag: "\"d\"" }, "s1", "conflict", "\"d\""],
    [412, { ok: false, code: "conflict", etag: "\"d\"", saveId: "s1" }, "s1", "saved", "\"d\""],
    [412, { ok: false, code: "conflict", etag: "\"d\"", saveId: "other" }, "s1", "conflict", "\"d\""],
    [409, { code: "moved-or-deleted", msg: "gone" }, "s1", "moved", ""],
    [409, { ok: false, code: "blockeditor-format-upgrade-required", msg: "upgrade" }, "s1", "refused", ""],
    [409, { ok: false, code: "moved-or-deleted", msg: "x" }, "s1", "refused", ""],
    [503, {}, "s1", "retry", ""],
    [0, {}, "s1", "retry", ""],
    [200, { ok: false, code: "x" }, "s1", "refused", ""],
    [500, null, "s1", "refused", ""],
  ];
  for (const [status, body, id, kind, etag] of cases) {
    const a = classifyAnswer(status, body, id);
    assert.equal(a.kind, kind, JSON.stringify([status, body]));
    assert.equal(a.etag, etag, JSON.stringify([status, body]));
  }
  assert.equal(classifyAnswer(412, { msg: conflictMsg }, "s").msg, conflictMsg);
  assert.match(classifyAnswer(500, {}, "s").msg, /500/);
});

test("force results", () => {
  assert.deepEqual(forceResult(200, { ok: true, code: "saved", msgType: "success", msg: "Saved", etag: "\"e\"" }, "i"), {
    ok: true, code: "saved", msgType: "success", msg: "Saved", etag: "\"e\"",
  });
  const stale = forceResult(412, { ok: false, code: "conflict", msgType: "error", msg: "m", etag: "\"d\"" }, "i");
  assert.equal(stale.ok, false);
  assert.equal(stale.code, "conflict");
  assert.equal(forceResult(0, {}, "i").code, "network");
});

test("save schedule", () => {
  assert.equal(saveDueAt(1000, 1000), 1000 + QUIET_MS);
  assert.equal(saveDueAt(1000, 1500), 1500 + QUIET_MS);
  // Edits that never pause still save MAX_WAIT_MS after the first.
  assert.equal(saveDueAt(1000, 2900), 1000 + MAX_WAIT_MS);
  assert.deepEqual([1, 2, 3, 0].map(retryDelay), [500, 1000, 2000, 500]);
  assert.equal(retryDelay(10), 30000);
  assert.equal(retryDelay(1e9), 30000);
  // The gap after a save: as long as it took, bounded; a clock step back is no gap.
  for (const [took, gap] of [[0, 0], [40, 40], [1200, 1200], [GAP_MAX_MS + 1, GAP_MAX_MS], [1e9, GAP_MAX_MS], [-50, 0]])
    assert.equal(gapEndsAt(10000, took), 10000 + gap, `took ${took}`);
});

test("runtime map", () => {
  const map = runtimeMapFromText(JSON.stringify({
    schema: 1,
    entries: [
      { original: "https://h/v1/wisp.js", local: "/_/wispjs/1.32.1/wisp.js" },
      { original: "https://h/1.32.1/wisp.js", local: "/_/wispjs/1.32.1/wisp.js" },
      { original: 5, local: "/_/wispjs/1.32.1/a.js" },
      { local: "/_/wispjs/1.32.1/b.js" },
      "x",
    ],
  }));
  assert.equal(originalAddress("/_/wispjs/1.32.1/wisp.js", map), "https://h/v1/wisp.js");
  assert.equal(originalAddress("/_/wispjs/1.32.1/a.js", map), "/_/wispjs/1.32.1/a.js");
  assert.equal(originalAddress("other.js", map), "other.js");
  for (const text of ["", "[1]", "{\"entries\":3}", "{"]) assert.equal(runtimeMapFromText(text).size, 0, text);
});

test("runtime map: the scripts serving deferred or put inline", () => {
  const map = runtimeMapFromText(JSON.stringify({
    entries: [
      { original: "https://h/v1/wisp.js", local: "/_/wispjs/1.32.1/wisp.js", deferred: true },
      { original: "https://h/v1/a.js", local: "/_/wispjs/1.32.1/a.js" },
      { original: "https://h/v1/b.js", local: "/_/wispjs/1.32.1/b.js", deferred: "yes" },
      { original: "https://h/v1/c.js", local: "/_/wispjs/1.32.1/c.js", inlined: true },
      { original: "https://h/v1/d.js", local: "/_/wispjs/1.32.1/d.js", inlined: 1 },
    ],
  }));
  assert.deepEqual([...map.deferred], ["/_/wispjs/1.32.1/wisp.js"]);
  assert.deepEqual([...map.inlined], ["/_/wispjs/1.32.1/c.js"]);
  const tag = (localName, src) => ({ localName, getAttribute: (n) => (n === "src" ? src : null) });
  const cases = [
    [tag("script", "/_/wispjs/1.32.1/wisp.js"), ["defer", "blocking"]],
    [tag("script", "/_/wispjs/1.32.1/c.js"), ["nomodule"]],
    [tag("script", "/_/wispjs/1.32.1/a.js"), []],
    [tag("script", "/_/wispjs/1.32.1/b.js"), []],
    [tag("script", "/_/wispjs/1.32.1/d.js"), []],
    [tag("link", "/_/wispjs/1.32.1/wisp.js"), []],
    [tag("link", "/_/wispjs/1.32.1/c.js"), []],
    [tag("script", "https://h/v1/wisp.js"), []],
  ];
  for (const [el, want] of cases)
    assert.deepEqual(servingAttributes(el, map), want, el.localName + " " + el.getAttribute("src"));
  assert.deepEqual(servingAttributes(cases[0][0], new Map()), []);
  assert.deepEqual(servingAttributes(cases[0][0], null), []);
});

// A minimal tree for fingerprints: [localName, {attributes}, ...children].
function tree([localName, attrs, ...children], parentNode = null) {
  const node = {
    nodeType: 1, localName, namespaceURI: null, parentNode,
    attributes: Object.entries(attrs).map(([name, value]) => ({ name, value, namespaceURI: null })),
    getAttribute: (n) => (n in attrs ? attrs[n] : null),
    hasAttribute: (n) => n in attrs,
  };
  const kids = children.map((c) => tree(c, node));
  kids.forEach((k, i) => (k.nextSibling = kids[i + 1] || null));
  node.firstChild = kids[0] || null;
  return node;
}

test("fingerprints: what serving adds to defer the runtime is not the page's", () => {
  const local = "/_/wispjs/1.32.1/wisp.js";
  const marked = runtimeMapFromText(JSON.stringify({ entries: [{ original: "https://h/v1/wisp.js", local, deferred: true }] }));
  const unmarked = runtimeMapFromText(JSON.stringify({ entries: [{ original: "https://h/v1/wisp.js", local }] }));
  const page = (script) => tree(["html", {}, ["head", {}, ["script", script]], ["body", {}]]);
  const served = page({ src: local, defer: "", blocking: "render" });
  const stored = page({ src: local });
  const own = page({ src: local, defer: "" });
  const print = (root, map) => fingerprints(root, map).get(root);
  assert.equal(print(served, marked), print(stored, marked));
  assert.notEqual(print(served, unmarked), print(stored, unmarked));
  assert.notEqual(print(own, unmarked), print(stored, unmarked));
  // The runtime's text put into the page: its tag's nomodule is serving's.
  const inlined = runtimeMapFromText(JSON.stringify({ entries: [{ original: "https://h/v1/wisp.js", local, inlined: true }] }));
  const servedInline = page({ src: local, nomodule: "" });
  assert.equal(print(servedInline, inlined), print(stored, inlined));
  assert.notEqual(print(servedInline, marked), print(stored, marked));
  assert.notEqual(print(served, inlined), print(stored, inlined));
});

// Minimal elements: enough of the DOM for the edit filter.
function el(localName, attrs = {}, parent = null) {
  return {
    nodeType: 1, localName, parentElement: parent,
    getAttribute: (n) => (n in attrs ? attrs[n] : null),
    hasAttribute: (n) => n in attrs,
  };
}
const text = (parent) => ({ nodeType: 3, parentElement: parent });

test("edits and quiet changes", () => {
  const body = el("body");
  const p = el("p", {}, body);
  assert.equal(isEdit({ type: "characterData", target: text(p) }), true);
  assert.equal(isEdit({ type: "attributes", target: p }), true);
  const quiet = [
    el("div", { "no-save": "" }, body),
    el("div", { "no-watch": "" }, body),
    el("div", { "no-dirty": "" }, body),
    el("div", { "save-ignore": "" }, body),
    el("div", { wisp: "x  no-save" }, body),
    el("div", { wisp: "no-dirty" }, body),
    el("output", {}, body),
    el("div", { "wisp-owned": "" }, body),
  ];
  for (const q of quiet) {
    const inner = el("span", {}, q);
    assert.equal(isQuietNode(inner), true, JSON.stringify(q.localName));
    assert.equal(isEdit({ type: "characterData", target: text(inner) }), false);
    assert.equal(isEdit({ type: "attributes", target: q }), false);
  }
  assert.equal(isQuietNode(el("div", { wisp: "no-saver" }, body)), false);
  // An ephemeral element's content is the page's; only its words are per-tab state.
  const eph = el("li", { ephemeral: "selected" }, body);
  assert.equal(isQuietNode(el("span", {}, eph)), false);
  assert.equal(isEdit({ type: "characterData", target: text(eph) }), true);
  assert.equal(isEdit({ type: "attributes", target: eph, attributeName: "value" }), true);
  assert.equal(isEdit({ type: "attributes", target: eph, attributeName: "ephemeral" }), false);
  // A banner added to the body is the runtime's own; a paragraph is an edit.
  const banner = el("div", { "wisp-owned": "" }, body);
  assert.equal(isEdit({ type: "childList", target: body, addedNodes: [banner], removedNodes: [] }), false);
  assert.equal(isEdit({ type: "childList", target: body, addedNodes: [banner, el("p")], removedNodes: [] }), true);
  assert.equal(isEdit({ type: "childList", target: body, addedNodes: [], removedNodes: [text(null)] }), true);
});

const { readFrame, readFrameKnowing, knownTail, isEmptiedPage, membersAfterPage } = await import(new URL("live-frames.js", src));
const { queryText, dataRefusal } = await import(new URL("data-api.js", src));
const { laneStreamURL } = await import(new URL("live-channel.js", src));
const { EMPTIED_REFUSAL } = await import(new URL("save-answers.js", src));

test("live-sync frames", () => {
  const notice = (data, extra = {}) =>
    JSON.stringify({ type: "notification", msgType: "warning", msg: "page.html changed on disk outside this tab", seq: 5, data, ...extra });
  const change = readFrame("live", notice({ kind: "external-change", html: "<p>x</p>", sender: "file-system", etag: "e1",
    recalculate: { id: "r1", etag: "e1" } }));
  assert.deepEqual(change, { kind: "change", html: "<p>x</p>", etag: "e1", saveId: "", recalc: { id: "r1", etag: "e1" },
    msg: "page.html changed on disk outside this tab" });
  // Too large to carry the page: with a Save-ID, or with no data at all.
  const withoutPage = readFrame("live", notice({ kind: "external-change", sender: "file-system", etag: "e2", saveId: "s" }));
  assert.equal(withoutPage.html, undefined);
  assert.equal(withoutPage.saveId, "s");
  assert.equal(readFrame("live", notice(undefined)).kind, "change");
  assert.equal(readFrame("live", notice({ kind: "external-change", html: "", recalculate: { id: 3 } })).recalc, null);

  const cases = [
    ["saved", { html: "<p>s</p>", sender: "file-system", seq: 9 }, { kind: "saved", html: "<p>s</p>", etag: "" }],
    ["saved", { html: "<p>s</p>", sender: "file-system", seq: 9, etag: "e" }, { kind: "saved", html: "<p>s</p>", etag: "e" }],
    ["live", { html: "<p>snapshot</p>", sender: "B", seq: 9 }, { kind: "ignore" }],
    ["live", { etag: "e" }, { kind: "ignore" }],
    ["live", { type: "flush", seq: 3 }, { kind: "flush" }],
    ["live", { type: "notification", msgType: "data-loss", action: "raised", msg: "Saved data overwritten", seq: 1, data: {} },
      { kind: "guard", action: "raised", msg: "Saved data overwritten" }],
    ["live", { type: "notification", msgType: "data-loss", action: "other", msg: "x", seq: 1 }, { kind: "ignore" }],
    ["saved", { type: "notification", msgType: "info", msg: "A file this page uses changed, so reload to get the update.",
      seq: 2, data: { kind: "stylesheet" } },
      { kind: "notice", msg: "A file this page uses changed, so reload to get the update.", msgType: "info" }],
    ["live", { type: "notification", msgType: "warning", msg: "page.html was restored from a backup", seq: 2 },
      { kind: "notice", msg: "page.html was restored from a backup", msgType: "warning" }],
    ["live", "not json", { kind: "ignore" }],
    ["live", null, { kind: "ignore" }],
  ];
  for (const [lane, data, want] of cases)
    assert.deepEqual(readFrame(lane, typeof data === "string" ? data : JSON.stringify(data)), want, JSON.stringify(data));
  for (const empty of ["", " \n\t", "\uFEFF"]) assert.equal(isEmptiedPage(empty), true, JSON.stringify(empty));
  assert.equal(isEmptiedPage(" <html>"), false);
});

test("a stored page's frame whose page ends as a sent body does reads as a whole parse reads it", () => {
  const tail = '</head><body><p title="a&amp;b">x "q" \\ \u00e9 \u2028 \t</p>\n' + "<p>row</p>\n".repeat(50) + "</body></html>\n";
  const sent = '<!DOCTYPE html>\n<html autosave><head><title>t</title>' + tail;
  const stored = '<!DOCTYPE html>\n<html autosave savetoken="k" documentetag="e1"><head><title>t</title>' + tail;
  const frame = (html, extra = {}) => JSON.stringify({ html, sender: "file-system", seq: 9, ...extra });
  // The server writes U+2028 escaped; the frame is the same page.
  const goStyle = frame(stored).replace("\u2028", "\\u2028");
  const otherByte = stored.replace("<p>row</p>", "<p>rox</p>");
  const tailAt = frame(stored).indexOf("</head>");
  // Each case: lane, frame text, the record, whether the page's bulk is read
  // without parsing the whole frame.
  const cases = [
    ["its own echo", "saved", frame(stored), { kind: "saved", html: stored, etag: "" }, true],
    ["its own echo, with its tag", "saved", frame(stored, { etag: "e2" }), { kind: "saved", html: stored, etag: "e2" }, true],
    ["its own echo as sent", "saved", frame(sent), { kind: "saved", html: sent, etag: "" }, true],
    ["a head ending in a backslash", "saved", frame("<html><head>x\\" + tail), { kind: "saved", html: "<html><head>x\\" + tail, etag: "" }, true],
    ["another tab's page", "saved", frame(stored.replace("</body>", "<p>more</p></body>")),
      { kind: "saved", html: stored.replace("</body>", "<p>more</p></body>"), etag: "" }, false],
    ["the same length, other bytes", "saved", frame(otherByte), { kind: "saved", html: otherByte, etag: "" }, false],
    ["a tail written with other escapes", "saved", frame(stored).replace('\\"q\\"', "\\u0022q\\u0022"),
      { kind: "saved", html: stored, etag: "" }, false],
    ["U+2028 escaped", "saved", goStyle, { kind: "saved", html: stored, etag: "" }, false],
    ["a later html member", "saved", frame(stored).slice(0, -1) + ',"html":"<p>other</p>"}', { kind: "saved", html: "<p>other</p>", etag: "" }, false],
    ["the page ends early", "saved",
      '{"html":"<head>","sender":"file-system","seq":1,"y":"' + frame(stored).slice(tailAt), { kind: "saved", html: "<head>", etag: "" }, false],
    ["broken after the page", "saved", frame(stored).replace('"seq":9', '"seq":'), { kind: "ignore" }, false],
    ["a snapshot on the live lane", "live", frame(stored), { kind: "ignore" }, true],
    ["no head", "saved", frame("<p>x</p>"), { kind: "saved", html: "<p>x</p>", etag: "" }, false],
    ["an outside change", "saved", JSON.stringify({ type: "notification", msgType: "warning", msg: "m", seq: 2,
      data: { kind: "external-change", html: stored, sender: "file-system", etag: "e3" } }),
      { kind: "change", html: stored, etag: "e3", saveId: "", recalc: null, msg: "m" }, false],
  ];
  const parse = JSON.parse;
  try {
    for (const [name, lane, text, want, quick] of cases) {
      let whole = false;
      JSON.parse = (t, ...rest) => ((whole ||= t === text), parse(t, ...rest));
      const got = readFrameKnowing(lane, text, [knownTail("</head><body>other</body>"), knownTail(tail)]);
      JSON.parse = parse;
      assert.deepEqual(got, want, name);
      assert.deepEqual(got, readFrame(lane, text), name);
      assert.equal(!whole, quick, name);
    }
  } finally {
    JSON.parse = parse;
  }
  // Nothing known: every frame is parsed whole, and a tail is written as
  // JSON only when its length allows a match.
  assert.deepEqual(readFrameKnowing("saved", frame(stored), []), { kind: "saved", html: stored, etag: "" });
  let asked = 0;
  const counted = (t) => {
    const k = knownTail(t);
    return { tail: k.tail, quoted: () => (asked++, k.quoted()) };
  };
  readFrameKnowing("saved", frame(stored), [counted("</head>" + "x".repeat(stored.length * 7)), counted(tail)]);
  assert.equal(asked, 1);
});

test("a stored page's save id: this tab's own save is known without reading its page", () => {
  const page = '<html><head></head><body><p title="x">","sender":"file-system","saveId":"mine"}</p></body></html>';
  const frame = (extra) => JSON.stringify({ html: page, sender: "file-system", seq: 9, ...extra });
  const mine = (id) => id === "mine";
  // Each case: lane, frame text, the record, whether the frame is parsed whole.
  const cases = [
    ["this tab's save", "saved", frame({ etag: "e", saveId: "mine" }),
      { kind: "saved", html: undefined, etag: "e", saveId: "mine" }, false],
    // The page's own text names this tab's save: the frame's member is another's.
    ["another tab's save", "saved", frame({ saveId: "other" }), { kind: "saved", html: page, etag: "", saveId: "other" }, true],
    ["no save id (an older server)", "saved", frame({}), { kind: "saved", html: page, etag: "" }, true],
    ["an empty save id", "saved", frame({ saveId: "" }), { kind: "saved", html: page, etag: "" }, true],
    ["a later html member", "saved", frame({ saveId: "mine" }).slice(0, -1) + ',"html":"<p>x</p>"}',
      { kind: "saved", html: "<p>x</p>", etag: "", saveId: "mine" }, true],
    ["a snapshot on the live lane", "live", frame({ saveId: "mine" }), { kind: "ignore" }, true],
    ["told without the page", "saved", JSON.stringify({ sender: "file-system", seq: 9, etag: "e", saveId: "mine" }),
      { kind: "saved", html: undefined, etag: "e", saveId: "mine" }, true],
    ["another's, told without the page", "saved", JSON.stringify({ sender: "file-system", seq: 9, saveId: "x" }),
      { kind: "saved", html: undefined, etag: "", saveId: "x" }, true],
    ["without the page on the live lane", "live", JSON.stringify({ sender: "file-system", seq: 9, saveId: "x" }),
      { kind: "ignore" }, true],
    ["without the page or a sender", "saved", JSON.stringify({ seq: 9, saveId: "x" }), { kind: "ignore" }, true],
  ];
  const parse = JSON.parse;
  try {
    for (const [name, lane, text, want, whole] of cases) {
      let parsed = false;
      JSON.parse = (t, ...rest) => ((parsed ||= t === text), parse(t, ...rest));
      const got = readFrameKnowing(lane, text, [], mine);
      JSON.parse = parse;
      assert.deepEqual(got, want, name);
      assert.equal(parsed, whole, name);
      // Without knowing this tab's saves, the frame reads as a whole parse reads it.
      if (whole) assert.deepEqual(readFrame(lane, text), want, name);
    }
  } finally {
    JSON.parse = parse;
  }
  assert.deepEqual(membersAfterPage(frame({ etag: "e", saveId: "mine" })), { sender: "file-system", seq: 9, etag: "e", saveId: "mine" });
  for (const text of ['{"sender":"a","html":"x"}', '{"html":"x","sender":"a","seq":}', '{"html":"x"}'])
    assert.equal(membersAfterPage(text), null, text);
});

test("data queries, refusals and stream addresses", () => {
  assert.equal(queryText(undefined), "");
  assert.equal(queryText("meta"), "?meta");
  assert.equal(queryText("?meta&x=1"), "?meta&x=1");
  assert.equal(queryText({ data: { title: "h1" }, meta: "" }), "?data=%7B%22title%22%3A%22h1%22%7D&meta=");
  const e = dataRefusal(412, { error: "Precondition Failed", message: "stale" });
  assert.equal(e.status, 412);
  assert.deepEqual(e.body, { error: "Precondition Failed", message: "stale" });
  assert.match(e.message, /stale/);
  assert.equal(dataRefusal(500, "").message, "wisp.data: the request was refused (500)");
  assert.equal(laneStreamURL("http://a.localhost:1/n/p q.html", "saved", "id-1"),
    "/_/sync?document-url=http%3A%2F%2Fa.localhost%3A1%2Fn%2Fp%20q.html&lane=saved&resume-id=id-1&stream-id=id-1");
  assert.equal(classifyAnswer(409, { ok: false, code: "conflict", msg: EMPTIED_REFUSAL }, "s").kind, "emptied");
});

test("module names stay distinct for the one-script bundle", async () => {
  // wisp.standalone.js puts every module in one function scope: a name
  // declared at the top of two modules would silently stand for one of them.
  const { readdirSync, readFileSync } = await import("node:fs");
  const seen = new Map();
  for (const file of readdirSync(src)) {
    const text = readFileSync(new URL(file, src), "utf8");
    for (const m of text.matchAll(/^(?:export )?(?:async )?(?:function\*?|const|let|var|class) ([A-Za-z_$][\w$]*)/gm)) {
      assert.equal(seen.get(m[1]), undefined, `${m[1]} is declared in ${seen.get(m[1])} and ${file}`);
      seen.set(m[1], file);
    }
  }
  assert.ok(seen.has("createSaver") && seen.has("mergePage"));
});

const { echoText, sameEcho, rootAttribute } = await import(new URL("echo-text.js", src));
const { refusalText, emptiedText, fileNameOf } = await import(new URL("save-words.js", src));

test("a stored page is known as a sent body by its text", () => {
  const map = new Map([["/_/wispjs/1.32.1/wisp.js?a=1&b=2", "https://h/v1/wisp.js?a=1&b=2"]]);
  const sent = '<!DOCTYPE html><html savetoken="t" fernwicktoken="t" documentetag="e1" autosave=""><head>' +
    '<script src="https://h/v1/wisp.js?a=1&amp;b=2"></script></head><body><p>x</p></body></html>';
  const stored = '<!DOCTYPE html><html autosave="" fernwickid="abc"><head>' +
    '<script type="application/json" id="wisp-runtime-map" wisp="no-save no-watch no-snapshot">{"schema":1}</script>' +
    '<script src="/_/wispjs/1.32.1/wisp.js?a=1&amp;b=2"></script></head><body><p>x</p></body></html>';
  assert.equal(echoText(stored, map), echoText(sent, map));
  // Content, and attributes of <html> that are the page's, tell pages apart.
  for (const other of [stored.replace("<p>x</p>", "<p>y</p>"), stored.replace('autosave=""', 'autosave="" lang="en"'),
    stored.replace("wisp.js?a=1", "other.js?a=1")])
    assert.notEqual(echoText(other, map), echoText(sent, map), other);
  assert.equal(echoText("<p>no root</p>", map), "<p>no root</p>");
  // The same through the shortcut for equal bodies, and without it.
  assert.equal(sameEcho(sent, stored, map), true);
  assert.equal(sameEcho(sent, stored.replace("<p>x</p>", "<p>y</p>"), map), false);
  assert.equal(sameEcho(sent, stored.replace('autosave=""', 'autosave="" lang="en"'), map), false);
  const inBody = (s, src) => s.replace("</head><body>", `</head><body><script src="${src}"></script>`);
  assert.equal(sameEcho(inBody(sent, "https://h/v1/wisp.js?a=1&amp;b=2"), inBody(stored, "/_/wispjs/1.32.1/wisp.js?a=1&amp;b=2"), map), true);
  assert.equal(sameEcho(inBody(sent, "https://h/v1/wisp.js?a=1&amp;b=2"), inBody(stored, "/_/wispjs/1.32.1/other.js"), map), false);
});

test("the entity tag a served page carries is read from its root's start tag", () => {
  const cases = [
    ['<!DOCTYPE html><html autosave="" documentetag="e1"><body><p documentetag="no">', "e1"],
    ["<HTML DocumentEtag='e2' savetoken=t>", "e2"],
    ["<html documentetag=e3>", "e3"],
    ['<html data-documentetag="x" autosave>', ""],
    ["<html documentetag>", ""],
    ['<htmlx documentetag="x"><html>', ""],
    ['<p documentetag="x">no root</p>', ""],
  ];
  for (const [page, want] of cases) assert.equal(rootAttribute(page, "documentetag"), want, page);
});

test("what a person is told about saving", () => {
  assert.equal(refusalText(500, "", "write error"),
    "Your changes could not be saved (write error). They stay in this tab; try again or copy them somewhere safe.");
  assert.equal(refusalText(413, "too-large", ""),
    "Your changes could not be saved (too-large). They stay in this tab; try again or copy them somewhere safe.");
  const sentence = "This file has been moved or deleted. Please refresh the page.";
  assert.equal(refusalText(409, "moved-or-deleted", sentence), sentence);
  assert.equal(fileNameOf("/notes/my%20page.html"), "my page.html");
  assert.equal(fileNameOf("/notes/%E0%A4"), "%E0%A4");
  assert.equal(fileNameOf("/"), "This page");
  assert.match(emptiedText("a.html"), /^a\.html was emptied on disk just now\./);
});

test("a save body posted from the page: large ones as a blob of the same UTF-8 bytes", async () => {
  const { createSavePoster, WORKER_BODY_CHARS } = await import(new URL("save-post.js", src));
  const large = "<p>caf\u00e9 \u65e5\u672c \u{1F600} \ud800</p>".repeat(Math.ceil(WORKER_BODY_CHARS / 10));
  const cases = [
    // [body, the window has Blob, sent as a blob]
    ["<p>small caf\u00e9</p>", true, false],
    [large, true, true],
    [large, false, false],
  ];
  for (const [body, withBlob, asBlob] of cases) {
    const seen = [];
    const win = {
      // No Worker: every body goes from the page.
      Blob: withBlob ? Blob : undefined,
      fetch: async (url, init) => {
        seen.push(init.body);
        return { status: 200, json: async () => ({ ok: true, etag: "e" }) };
      },
    };
    const answer = await createSavePoster(win)("/_/save/t", { "Content-Type": "text/html; charset=utf-8" }, body);
    const label = JSON.stringify([body.length, withBlob]);
    assert.deepEqual(answer, { status: 200, json: { ok: true, etag: "e" } }, label);
    assert.equal(seen.length, 1, label);
    assert.equal(seen[0] instanceof Blob, asBlob, label);
    const bytes = asBlob ? new Uint8Array(await seen[0].arrayBuffer()) : new TextEncoder().encode(seen[0]);
    assert.deepEqual(bytes, new TextEncoder().encode(body), label);
    if (asBlob) assert.equal(seen[0].type, "", label + ": the blob's type would stand for the request's");
  }
});
