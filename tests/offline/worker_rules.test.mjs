// The offline worker's pure rules, run in Node on the carried script with
// the host's values filled in and the browser's globals left out.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import vm from "node:vm";

const template = readFileSync(new URL("../../core/program/offline_copies/scripts/sw.js", import.meta.url), "utf8");

function worker({ upstreams = "127.0.0.1:9999", reach = "*", images = "1" } = {}) {
  const text = template
    .replace("{{VERSION}}", "test")
    .replace("{{MAX_BYTES}}", "26214400")
    .replace("{{IMAGES}}", images)
    .replace("{{VIDEO}}", "1")
    .replace("{{AUDIO}}", "0")
    .replace("{{TEST_UPSTREAMS}}", upstreams)
    .replace("{{REACH}}", reach);
  // No addEventListener: the script defines its rules and registers nothing.
  const sandbox = { self: { location: { origin: "http://notes.fernwick.localhost:5555" } }, URL, Headers, Blob, Response, URLSearchParams };
  vm.createContext(sandbox);
  vm.runInContext(text, sandbox);
  sandbox.REACH = vm.runInContext("REACH", sandbox);
  return sandbox;
}

const own = "http://notes.fernwick.localhost:5555";

test("local test", () => {
  const w = worker();
  const cases = [
    ["http://notes.fernwick.localhost:5555/x", true],
    ["http://other.localhost/x", true],
    ["http://localhost:8080/x", true],
    ["http://printer.local/x", true],
    ["http://[::1]:3000/x", true],
    ["http://[fd00::1]/x", true],
    ["http://[FE80::1]/x", true],
    ["http://10.1.2.3/x", true],
    ["http://192.168.0.9/x", true],
    ["http://172.16.0.1/x", true],
    ["http://172.31.255.1/x", true],
    ["http://169.254.1.1/x", true],
    ["http://0.0.0.0/x", true],
    ["http://127.0.0.1:8000/x", true],
    ["http://127.0.0.1:9999/x", false],
    ["http://172.32.0.1/x", false],
    ["https://cdn.test/x", false],
    ["https://localhost.example/x", false],
  ];
  for (const [url, local] of cases) assert.equal(w.isLocal(new URL(url)), local, url);
});

function req(url, { method = "GET", mode = "no-cors", credentials = "same-origin", destination = "script", headers = {} } = {}) {
  return { url, method, mode, credentials, destination, headers: new Headers(headers) };
}

test("which requests are mirrored and which are media", () => {
  const w = worker({ images: "0" });
  const cdn = "https://cdn.test/a";
  const mirrored = [
    [req(cdn), true],
    [req(cdn, { destination: "style", mode: "cors", credentials: "same-origin" }), true],
    [req(cdn, { method: "POST" }), false],
    [req(cdn, { mode: "navigate", destination: "document" }), false],
    [req(own + "/a"), false],
    [req("http://192.168.1.1/a"), false],
    [req("http://127.0.0.1:9999/a"), true],
    [req("https://u:p@cdn.test/a"), false],
    [req(cdn, { headers: { Range: "bytes=0-1" } }), false],
    [req(cdn, { headers: { Authorization: "Bearer x" } }), false],
    [req(cdn, { mode: "cors", credentials: "include" }), false],
    [req(cdn, { headers: { Accept: "text/event-stream" } }), false],
    [req(cdn, { destination: "track" }), false],
    [req(cdn, { destination: "image" }), false],
    [req("ftp://cdn.test/a"), false],
  ];
  for (const [r, want] of mirrored) assert.equal(w.isMirrored(r, own), want, JSON.stringify(r));
  assert.equal(w.isMedia(req(cdn, { destination: "video", headers: { Range: "bytes=0-" } }), own), true);
  assert.equal(w.isMedia(req(cdn, { destination: "audio" }), own), false);
  assert.equal(w.isMirrored(req(cdn, { destination: "image" }), own), false);
  assert.equal(worker().isMirrored(req(cdn, { destination: "image" }), own), true);
});

test("reach check on redirects", () => {
  const limited = worker({ reach: "https://*.cdn.test https://fonts.test:8443" });
  const cases = [
    [{ redirected: false, url: "https://elsewhere.test/x" }, true],
    [{ redirected: true, url: "https://a.cdn.test/x" }, true],
    [{ redirected: true, url: "https://cdn.test/x" }, false],
    [{ redirected: true, url: "http://a.cdn.test/x" }, false],
    [{ redirected: true, url: "https://fonts.test:8443/f.woff2" }, true],
    [{ redirected: true, url: "https://fonts.test/f.woff2" }, false],
    [{ redirected: true, url: "http://10.0.0.5/x" }, false],
  ];
  for (const [res, want] of cases) assert.equal(limited.keepable(res, own, limited.REACH), want, res.url);
  const open = worker();
  assert.equal(open.keepable({ redirected: true, url: "https://anywhere.test/x" }, own, open.REACH), true);
  // A redirect that lands on a private address is never kept, whatever the reach.
  assert.equal(open.keepable({ redirected: true, url: "http://10.0.0.5/x" }, own, open.REACH), false);
  assert.equal(open.keepable({ redirected: true, url: "http://192.168.1.1/admin" }, own, open.REACH), false);
  const none = worker({ reach: "" });
  assert.equal(none.keepable({ redirected: true, url: "https://a.cdn.test/x" }, own, none.REACH), false);
});

test("due rule of hand-over", () => {
  const w = worker();
  const records = new Map();
  let now = 1_000_000; // a fake clock, in ms
  const url = "https://cdn.test/a.css";
  assert.equal(w.due(records, url, "", now), true);
  now += 9 * 60_000 + 59_000;
  assert.equal(w.due(records, url, "", now), false, "9:59 later");
  now += 1_000;
  assert.equal(w.due(records, url, "", now), true, "10:00 later");
  assert.equal(w.due(records, url, "", now + 1), false);
  // With a validator, once per worker instance while it stays the same.
  assert.equal(w.due(records, url, '"v1"', now), true);
  assert.equal(w.due(records, url, '"v1"', now + 3_600_000), false);
  assert.equal(w.due(records, url, '"v2"', now + 3_600_000), true);
});
