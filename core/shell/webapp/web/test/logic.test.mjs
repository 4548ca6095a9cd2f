// The dashboard's logic without a browser: the client, the event stream,
// the page paths and the answers' words, with a fake fetch.
import { test } from "node:test";
import assert from "node:assert/strict";
import { File as BufferFile } from "node:buffer";
import { createClient, actionOutcome } from "../src/api.js";
import { createEventParser, backoff, followEvents, isNewer } from "../src/events.js";
import { matchPage, versionsRoute } from "../src/routes.js";
import { answerTitle, offeredChoices, carriesText, typedWords } from "../src/answers.js";
import { breadcrumbs, formatBytes } from "../src/format.js";
import { documentFolders, templateFileName } from "../src/newdoc.js";

// Debian's Node.js 18 has File only in node:buffer; later ones also as a global.
const File = globalThis.File ?? BufferFile;

// A fetch that records its calls and answers from a list of steps: a
// Response, or an Error to throw.
function fakeFetch(steps) {
  const calls = [];
  const fn = async (url, init) => {
    calls.push({ url, init });
    const step = steps.shift();
    if (step instanceof Error) throw step;
    if (typeof step === "function") return step(url, init);
    return step;
  };
  return { fn, calls };
}

const json = (status, value) => new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });

test("actions carry the token, reuse their id on a resend, and give the first answer", async () => {
  const { fn, calls } = fakeFetch([new TypeError("network"), json(409, { refusal: { code: "port-invalid", field: "port", text: "Enter a port number between 1024 and 65535." } })]);
  let ids = 0;
  const c = createClient({ fetchFn: fn, token: "T".repeat(43), newId: () => "id-" + ++ids });
  const r = await c.act("host.setPort", { port: 1023 });
  assert.equal(calls.length, 2);
  for (const call of calls) {
    assert.equal(call.url, "/api/app/actions");
    assert.equal(call.init.method, "POST");
    assert.equal(call.init.headers["X-Workspace-Token"], "T".repeat(43));
    assert.equal(call.init.headers["Content-Type"], "application/json");
    assert.deepEqual(JSON.parse(call.init.body), { id: "id-1", type: "host.setPort", args: { port: 1023 } });
  }
  assert.equal(ids, 1);
  assert.deepEqual(actionOutcome(r), { kind: "refused", refusal: { code: "port-invalid", field: "port", text: "Enter a port number between 1024 and 65535." } });
  // A new action draws a new id.
  const second = fakeFetch([json(200, { snapshot: { rev: 2 } })]);
  const c2 = createClient({ fetchFn: second.fn, token: "x", newId: () => "id-" + ++ids });
  await c2.act("update.check");
  assert.equal(JSON.parse(second.calls[0].init.body).id, "id-2");
});

test("an action whose every try fails throws the last failure", async () => {
  const { fn, calls } = fakeFetch([new TypeError("a"), new TypeError("b"), new TypeError("c")]);
  const c = createClient({ fetchFn: fn, token: "x", newId: () => "same" });
  await assert.rejects(c.act("update.check"), /c/);
  assert.deepEqual(calls.map((x) => JSON.parse(x.init.body).id), ["same", "same", "same"]);
});

test("answers become outcomes", () => {
  const cases = [
    [{ status: 200, body: { snapshot: { rev: 1 } } }, { kind: "done", snapshot: { rev: 1 } }],
    [{ status: 202, body: { pending: true, text: "Approve it in Fernwick.", snapshot: { rev: 3 } } }, { kind: "pending", text: "Approve it in Fernwick.", snapshot: { rev: 3 } }],
    [{ status: 409, body: { refusal: { code: "bad-arguments", text: "Something was missing from that request. Try again." } } }, { kind: "refused", refusal: { code: "bad-arguments", text: "Something was missing from that request. Try again." } }],
    [{ status: 400, body: { error: "Bad Request", reason: "bad-arguments" } }, { kind: "failed", text: "Something was missing from that request. Try again." }],
    [{ status: 403, body: null }, { kind: "failed", text: "Fernwick could not do that. Try again." }],
  ];
  for (const [answer, want] of cases) assert.deepEqual(actionOutcome(answer), want);
});

test("uploads send every file under the field files, with the parent in the query", async () => {
  const { fn, calls } = fakeFetch([json(200, { uploaded: [] })]);
  const c = createClient({ fetchFn: fn, token: "tok", newId: () => "x" });
  await c.upload("f 1", "sub/dir", [new File(["a"], "a.html"), new File(["b"], "b.txt")]);
  assert.equal(calls[0].url, "/api/app/folders/f%201/upload?parent=sub%2Fdir");
  assert.equal(calls[0].init.headers["X-Workspace-Token"], "tok");
  const form = calls[0].init.body;
  assert.deepEqual(form.getAll("files").map((f) => f.name), ["a.html", "b.txt"]);
});

test("the event parser joins split chunks and skips comments", () => {
  const got = [];
  const p = createEventParser((e) => got.push(e));
  for (const chunk of ["event: snap", "shot\r", "\ndata: {\"a\":", "1}\n\n: ping\n\n", "data: x\ndata: y\n", "\n", "data: no end"]) p.push(chunk);
  assert.deepEqual(got, [
    { event: "snapshot", data: '{"a":1}' },
    { event: "message", data: "x\ny" },
  ]);
});

test("back-off doubles from half a second to ten seconds", () => {
  assert.deepEqual([0, 1, 2, 3, 4, 5, 6, 20].map(backoff), [500, 1000, 2000, 4000, 8000, 10000, 10000, 10000]);
});

function streamOf(...chunks) {
  const enc = new TextEncoder();
  return new Response(
    new ReadableStream({
      start(c) {
        for (const x of chunks) c.enqueue(enc.encode(x));
        c.close();
      },
    }),
    { status: 200, headers: { "Content-Type": "text/event-stream" } },
  );
}

const ev = (rev, epoch = "e1") => `event: snapshot\ndata: ${JSON.stringify({ type: "snapshot", rev, snapshot: { rev, epoch } })}\n\n`;

test("the event stream reconnects with back-off and draws only newer snapshots", async () => {
  const waits = [];
  const seen = [];
  const states = [];
  let follower;
  const { fn, calls } = fakeFetch([
    streamOf(ev(5), ": ping\n\n", ev(7)),
    new TypeError("down"),
    new Response("no", { status: 503 }),
    new Response("{}", { status: 403 }),
    // The same run sends an older revision again, then a new run starts at 1.
    streamOf(ev(6), ev(8), ev(1, "e2")),
    () => {
      follower.stop();
      throw new TypeError("stopped");
    },
  ]);
  follower = followEvents({
    fetchFn: fn,
    token: "tok",
    onSnapshot: (e) => seen.push([e.snapshot.epoch, e.rev]),
    onState: (s) => states.push(s),
    sleep: async (ms) => waits.push(ms),
  });
  await follower.done;
  assert.deepEqual(seen, [["e1", 5], ["e1", 7], ["e1", 8], ["e2", 1]]);
  // A stream that delivered resets the back-off; failures double it.
  assert.deepEqual(waits, [500, 1000, 2000, 4000, 500]);
  assert.deepEqual(states, ["open", "retrying", "retrying", "retrying", "forbidden", "open", "retrying"]);
  for (const c of calls) {
    assert.equal(c.url, "/api/app/events");
    assert.equal(c.init.headers["X-Workspace-Token"], "tok");
  }
});

test("page paths and what they show", () => {
  const cases = [
    ["/", { name: "summary" }],
    ["/recent", { name: "recent" }],
    ["/recent/d0123/versions", { name: "versions", id: "d0123" }],
    ["/new", { name: "new" }],
    ["/needs-you", { name: "needs-you" }],
    ["/panel", { name: "panel" }],
    ["/roots/f1/files", { name: "files", id: "f1", served: true }],
    ["/roots/f1/document", { name: "served-document", id: "f1", served: true }],
    ["/roots/f1/new", { name: "new", id: "f1", served: true }],
    ["/trusted/t%201/files", { name: "files", id: "t 1", served: false }],
    ["/synced/s1/history", { name: "history", id: "s1" }],
    ["/settings", { name: "settings", pane: "general" }],
    ["/settings/sync", { name: "settings", pane: "sync" }],
    ["/settings/folders/f1", { name: "settings-folder", id: "f1" }],
    ["/settings/programs/p1", { name: "settings-program", id: "p1" }],
  ];
  for (const [path, want] of cases) assert.deepEqual(matchPage(path), want, path);
  for (const path of ["", "/recent/", "/settings/other", "/api/app/menu", "/trusted//files", "/recent/a/b/versions", "/enter"]) assert.equal(matchPage(path), null, path);
});

test("answer titles follow the request window's words", () => {
  const cases = [
    ["deny", { kind: "claimDocument" }, "Not Now"],
    ["allow", { kind: "claimDocument" }, "This File Is Mine"],
    ["deny", { kind: "installApp", service: true, typed: true }, "Don't Trust"],
    ["installMine", { kind: "installApp", service: true, answers: ["deny", "installMine"] }, "This File Is Mine"],
    ["install", { kind: "installApp", service: true, answers: ["deny", "install"] }, "Install Service"],
    ["deny", { kind: "installApp" }, "Cancel"],
    ["installMine", { kind: "installApp" }, "I made this"],
    ["deny", { kind: "appFullAccess", typed: true }, "Keep Limited"],
    ["never", { kind: "appFullAccess", program: "page-x" }, "Never for This Page"],
    ["never", { kind: "appFullAccess", service: true }, "Never for This Service"],
    ["deny", { kind: "appUnpinned", answers: ["deny", "fix-scripts"] }, "Not Now"],
    ["deny", { kind: "appUnpinned", answers: ["deny"] }, "OK"],
    ["fix-scripts", { kind: "appUnpinned", fixes: [{ action: "copy" }] }, "Copy Into File"],
    ["allow-folder", { kind: "serviceCaller", folder: "Sites\u0007" }, "Allow for Folder Sites"],
    ["allow", { kind: "appPower", power: "ai-hourly" }, "Keep Asking Today"],
    ["never", { kind: "appCodeChange" }, "never"],
    ["trust-folder", { kind: "folderReadAgain", folder: "Notes" }, "Trust Notes"],
    ["trust-folder", { kind: "folderRead" }, "Trust this folder"],
    ["allow-document", { kind: "found", path: "/u/me/bin/tool/" }, "Allow tool"],
    ["allow-document", { kind: "unknownDocument" }, "Allow for this HTML file"],
    ["choose-file", { kind: "noFile" }, "Choose a file\u2026"],
    ["deny", { kind: "riskyFile" }, "Don't allow"],
    ["something-new", { kind: "riskyFile" }, "something-new"],
  ];
  for (const [key, r, want] of cases) assert.equal(answerTitle(key, r), want, `${key} ${JSON.stringify(r)}`);
});

test("answers that need a chosen path are not offered; typed words go only with allowing answers", () => {
  const r = { kind: "found", path: "/x/tool", answers: ["deny", "allow-document", "choose-file", "choose-folder"] };
  assert.deepEqual(offeredChoices(r).map((c) => c.answer), ["deny", "allow-document"]);
  const typed = { kind: "installApp", service: true, typed: true, answers: ["deny", "installMine"] };
  assert.equal(carriesText("installMine", typed), true);
  assert.equal(carriesText("deny", typed), false);
  assert.equal(carriesText("allow", { kind: "claimDocument", answers: ["allow"] }), false);
  assert.equal(typedWords("  R HRINYKUJCK \n"), "R HRINYKUJCK");
});

test("breadcrumbs, sizes, new-document folders and snapshot order", () => {
  assert.deepEqual(breadcrumbs("Sites", "a/./b/"), [
    { name: "Sites", parent: "" },
    { name: "a", parent: "a" },
    { name: "b", parent: "a/b" },
  ]);
  assert.deepEqual([0, 1023, 1024, 1536, 10 * 1024 * 1024, 67108864].map(formatBytes), ["0 bytes", "1023 bytes", "1 KB", "1.5 KB", "10 MB", "64 MB"]);
  const folders = [
    { id: "a", state: "ok", trusted: true },
    { id: "b", state: "ok", served: true, url: "http://b.fernwick.localhost:1/" },
    { id: "c", state: "ok", served: true, url: "" },
    { id: "d", state: "missing", trusted: true },
    { id: "e", state: "ok" },
  ];
  assert.deepEqual(documentFolders(folders).map((f) => f.id), ["a", "b"]);
  assert.equal(templateFileName("kanban"), "kanban.html");
  assert.equal(isNewer(null, { rev: 1, epoch: "a" }), true);
  assert.equal(isNewer({ rev: 5, epoch: "a" }, { rev: 4, epoch: "a" }), false);
  assert.equal(isNewer({ rev: 5, epoch: "a" }, { rev: 5, epoch: "a" }), false);
  assert.equal(isNewer({ rev: 5, epoch: "a" }, { rev: 1, epoch: "b" }), true);
});

test("reads and uploads whose answer never came give status 0 instead of throwing", async () => {
  const { fn } = fakeFetch([new TypeError("a"), new TypeError("b"), new TypeError("c"), new TypeError("d"), new TypeError("e")]);
  const c = createClient({ fetchFn: fn, token: "x", newId: () => "i" });
  assert.deepEqual(await c.getJSON("/api/app/menu"), { status: 0, body: null });
  assert.deepEqual(await c.postJSON("/api/app/documents/d/versions/v/pin", { pinned: true }), { status: 0, body: null });
  assert.deepEqual(await c.post("/api/app/documents/d/versions/v/restore", { "If-Match": "*" }), { status: 0, body: null });
  assert.deepEqual(await c.getText("/api/app/documents/d/current"), { status: 0, text: "" });
  assert.deepEqual(await c.upload("f", "", [new File(["a"], "a.html")]), { status: 0, body: null });
});

test("a restore carries the listed tag in If-Match and no body", async () => {
  const { fn, calls } = fakeFetch([json(412, { refusal: { code: "stale", field: "", text: "This HTML file changed since you looked, so Fernwick didn't restore it." } })]);
  const c = createClient({ fetchFn: fn, token: "tok", newId: () => "i" });
  const r = await c.post("/api/app/documents/d/versions/v/restore", { "If-Match": "0123456789abcdef" });
  assert.equal(r.status, 412);
  assert.equal(calls[0].init.method, "POST");
  assert.equal(calls[0].init.headers["If-Match"], "0123456789abcdef");
  assert.equal(calls[0].init.headers["X-Workspace-Token"], "tok");
  assert.equal(calls[0].init.body, undefined);
});

test("a document's versions page lies in its served folder when it lies in one", () => {
  const folders = [
    { id: "s1", served: true, url: "http://sites.fernwick.localhost:4711/", displayPath: "~/Sites", origin: { kind: "local" } },
    { id: "t1", served: false, url: "", displayPath: "~/Notes", origin: { kind: "local" } },
    { id: "a1", served: true, url: "http://team.fernwick.localhost:4711/", displayPath: "~/Team", origin: { kind: "account" } },
    { id: "h1", served: true, url: "http://home.fernwick.localhost:4711/", displayPath: "~", origin: { kind: "local" } },
  ];
  const cases = [
    // Open: from its address, escapes undone.
    [{ id: "d1", name: "a b.html", folderID: "s1", url: "http://sites.fernwick.localhost:4711/My%20docs/a%20b.html", place: "~/Sites/My docs" }, "/roots/s1/document?path=My+docs%2Fa+b.html&panel=versions"],
    // Not open: from where it lives below the folder.
    [{ id: "d2", name: "index.html", folderID: "s1", url: "", place: "~/Sites" }, "/roots/s1/document?path=index.html&panel=versions"],
    [{ id: "d3", name: "x.html", folderID: "s1", url: "", place: "~/Sites/deep/er" }, "/roots/s1/document?path=deep%2Fer%2Fx.html&panel=versions"],
    [{ id: "d4", name: "x.html", folderID: "h1", url: "", place: "~/Music" }, "/roots/h1/document?path=Music%2Fx.html&panel=versions"],
    // A folder whose name only begins the same is no parent.
    [{ id: "d5", name: "x.html", folderID: "s1", url: "", place: "~/Sites2" }, "/recent/d5/versions"],
    // Not served, no folder, or a place that names an account's folder.
    [{ id: "d6", name: "n.html", folderID: "t1", url: "", place: "~/Notes" }, "/recent/d6/versions"],
    [{ id: "d 7", name: "n.html", folderID: null, url: "", place: "~" }, "/recent/d%207/versions"],
    [{ id: "d8", name: "n.html", folderID: "a1", url: "", place: "Team" }, "/recent/d8/versions"],
  ];
  for (const [doc, want] of cases) assert.equal(versionsRoute(doc, folders), want, doc.id);
  // Both kinds of route are pages of the dashboard.
  assert.equal(matchPage("/roots/s1/document").name, "served-document");
  assert.equal(matchPage("/recent/d1/versions").name, "versions");
});
