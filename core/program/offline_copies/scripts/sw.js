// Fernwick offline worker {{VERSION}}.
//
// Answers a page's cross-origin GET requests from the network when it can
// and from the host's offline copies when the network is gone or slow, and
// hands what the network gave over to the host. Media (video, audio) is
// answered from copies first only when the network misses; the host fetches
// media itself when nominated. It talks only to /_/offline/ on its own origin.
"use strict";

const MAX_BYTES = {{MAX_BYTES}};
const KEEP_IMAGES = "{{IMAGES}}" === "1";
const KEEP_VIDEO = "{{VIDEO}}" === "1";
const KEEP_AUDIO = "{{AUDIO}}" === "1";
const TEST_UPSTREAMS = "{{TEST_UPSTREAMS}}".split(",").filter(Boolean).map((s) => s.toLowerCase());
const REACH = "{{REACH}}".split(" ").filter(Boolean);

const FIRST_WAIT = 4000;
const SHORT_WAIT = 800;
const DOWN_FOR = 30000;
const HAND_OVER_EVERY = 600000;
const READ_CAP = Math.min(MAX_BYTES, 1073741824);
// Both maps are kept small: the oldest record goes first.
const MAX_RECORDS = 4096;

const downUntil = new Map();  // host with port -> time (ms) until which it counts as down
const handedOver = new Map(); // URL -> {validator, at}

function remember(map, key, value) {
  map.delete(key);
  map.set(key, value);
  while (map.size > MAX_RECORDS) map.delete(map.keys().next().value);
}

// Local addresses are never copied; the test upstreams count as remote.
function isLocal(u) {
  if (TEST_UPSTREAMS.includes(u.host.toLowerCase())) return false;
  const name = u.hostname.toLowerCase();
  if (name === "localhost" || name.endsWith(".localhost") || name.endsWith(".local") || name === "[::1]") return true;
  if (/^(127\.|10\.|0\.|192\.168\.|169\.254\.)/.test(name)) return true;
  if (/^172\.(1[6-9]|2[0-9]|3[01])\./.test(name)) return true;
  return /^\[(fc|fd|fe8)/.test(name);
}

function remoteURL(text, own) {
  let u;
  try {
    u = new URL(text);
  } catch {
    return null;
  }
  if (u.origin === own || isLocal(u)) return null;
  if (u.protocol !== "http:" && u.protocol !== "https:") return null;
  if (u.username || u.password) return null;
  return u;
}

// Requests answered network-first with copies behind them.
function isMirrored(req, own) {
  if (req.method !== "GET" || req.mode === "navigate") return false;
  if (!remoteURL(req.url, own)) return false;
  if (req.headers.has("range") || req.headers.has("authorization")) return false;
  if (req.mode === "cors" && req.credentials === "include") return false;
  if ((req.headers.get("accept") || "").includes("text/event-stream")) return false;
  const d = req.destination;
  if (d === "video" || d === "audio" || d === "track") return false;
  return d !== "image" || KEEP_IMAGES;
}

// Video and audio the host keeps; ranges are allowed.
function isMedia(req, own) {
  if (req.method !== "GET") return false;
  const d = req.destination;
  if (!((d === "video" && KEEP_VIDEO) || (d === "audio" && KEEP_AUDIO))) return false;
  if (!remoteURL(req.url, own)) return false;
  if (req.headers.has("authorization")) return false;
  return !(req.mode === "cors" && req.credentials === "include");
}

// Whether an answer for url with this validator should go to the host now:
// not when the last hand-over had the same validator and either that is not
// empty or it was less than 10 minutes ago.
function due(records, url, validator, now) {
  const last = records.get(url);
  if (last && last.validator === validator && (validator !== "" || now - last.at < HAND_OVER_EVERY)) return false;
  remember(records, url, { validator, at: now });
  return true;
}

function reachable(text, reach) {
  if (reach.includes("*")) return true;
  let u;
  try {
    u = new URL(text);
  } catch {
    return false;
  }
  const scheme = u.protocol.slice(0, -1);
  for (const entry of reach) {
    if (entry === scheme + "://" + u.host) return true;
    const m = /^([a-z][a-z0-9+.-]*):\/\/\*\.([^:/]+)(?::(\d+))?$/.exec(entry);
    if (m && m[1] === scheme && (m[3] || "") === u.port && u.hostname.endsWith("." + m[2])) return true;
  }
  return false;
}

// A redirected answer is kept only when it ended within reach and not on
// a local address.
function keepable(res, own, reach) {
  if (!res.redirected) return true;
  return remoteURL(res.url, own) !== null && reachable(res.url, reach);
}

function declaredTooLong(res) {
  const n = Number(res.headers.get("content-length"));
  return res.headers.has("content-length") && Number.isFinite(n) && n > MAX_BYTES;
}

async function readCapped(res) {
  if (!res.body) return null;
  const reader = res.body.getReader();
  const parts = [];
  let n = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    n += value.byteLength;
    if (n > READ_CAP) {
      reader.cancel().catch(() => {});
      return null;
    }
    parts.push(value);
  }
  return new Blob(parts);
}

function route(name, query) {
  const params = new URLSearchParams(query);
  return self.location.origin + "/_/offline/" + name + "?" + params.toString();
}

function send(req, body, type) {
  const init = { method: "POST" };
  if (body !== null) {
    init.headers = { "Wisp-Content-Type": type };
    init.body = body;
  }
  return fetch(route("store", { url: req.url, dest: req.destination }), init).then(
    () => {},
    () => {},
  );
}

async function handOver(req, res) {
  const own = self.location.origin;
  if (res.type === "opaque") {
    if (!due(handedOver, req.url, "", Date.now())) return;
    let again;
    try {
      again = await fetch(req.url, { mode: "cors", credentials: "omit" });
    } catch {
      return send(req, null, "");
    }
    if (again.status !== 200 || declaredTooLong(again) || !keepable(again, own, REACH)) return;
    const body = await readCapped(again);
    if (body !== null) return send(req, body, again.headers.get("content-type") || "");
    return;
  }
  if (res.status !== 200 || declaredTooLong(res) || !keepable(res, own, REACH)) return;
  const validator = res.headers.get("etag") || res.headers.get("last-modified") || "";
  if (!due(handedOver, req.url, validator, Date.now())) return;
  const body = await readCapped(res);
  if (body !== null) return send(req, body, res.headers.get("content-type") || "");
}

function nominate(req) {
  if (!due(handedOver, req.url, "", Date.now())) return Promise.resolve();
  return fetch(self.location.origin + "/_/offline/nominate", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify([{ url: req.url, kind: req.destination }]),
  }).then(
    () => {},
    () => {},
  );
}

async function copyOf(req, media) {
  const headers = {};
  if (media && req.headers.has("range")) headers.Range = req.headers.get("range");
  let res;
  try {
    res = await fetch(route("copy", { url: req.url }), { cache: "no-store", headers });
  } catch {
    return null;
  }
  const type = res.headers.get("content-type") || "application/octet-stream";
  if (!media) {
    if (res.status < 200 || res.status > 299) return null;
    return new Response(res.body, { status: 200, headers: { "Content-Type": type } });
  }
  if (res.status !== 200 && res.status !== 206) return null;
  const out = { "Content-Type": type, "Accept-Ranges": "bytes" };
  for (const h of ["Content-Length", "Content-Range"]) {
    if (res.headers.has(h)) out[h] = res.headers.get(h);
  }
  return new Response(res.body, { status: res.status, headers: out });
}

// The race of the network against the wait; background work (hand-over or
// nomination) is given to later, which the event keeps alive.
async function answer(req, media, later) {
  const host = new URL(req.url).host;
  const until = downUntil.get(host);
  const wait = until !== undefined && until > Date.now() ? SHORT_WAIT : FIRST_WAIT;
  const net = fetch(req).then((res) => ({ res, mine: media ? null : res.clone() }));
  let timer;
  const slow = new Promise((resolve) => {
    timer = setTimeout(() => resolve("slow"), wait);
  });
  const first = await Promise.race([net.then((v) => v, () => "failed"), slow]);
  clearTimeout(timer);
  if (first !== "slow" && first !== "failed") {
    downUntil.delete(host);
    later(media ? nominate(req) : handOver(req, first.mine));
    return first.res;
  }
  remember(downUntil, host, Date.now() + DOWN_FOR);
  const copy = await copyOf(req, media);
  if (first === "slow") {
    later(
      net.then(
        (v) => {
          downUntil.delete(host);
          return media ? nominate(req) : handOver(req, v.mine);
        },
        () => {},
      ),
    );
    if (copy) return copy;
    return net.then((v) => v.res);
  }
  if (copy) return copy;
  return Response.error();
}

if (typeof self.addEventListener === "function") {
  self.addEventListener("install", (event) => {
    self.skipWaiting();
    if (typeof event.addRoutes === "function") {
      const here = self.location;
      event.waitUntil(
        Promise.resolve()
          .then(() =>
            event.addRoutes([
              { condition: { requestMode: "navigate" }, source: "network" },
              {
                condition: {
                  urlPattern: new URLPattern({
                    protocol: here.protocol.slice(0, -1),
                    hostname: here.hostname,
                    port: here.port,
                  }),
                },
                source: "network",
              },
            ]),
          )
          .catch(() => {}),
      );
    }
  });
  self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));
  self.addEventListener("fetch", (event) => {
    const req = event.request;
    const own = self.location.origin;
    const media = isMedia(req, own);
    if (!media && !isMirrored(req, own)) return;
    let settle;
    event.waitUntil(new Promise((resolve) => (settle = resolve)));
    const pending = [];
    const later = (p) => pending.push(p);
    const answered = answer(req, media, later);
    event.respondWith(answered);
    answered.finally(() => Promise.allSettled(pending).then(settle));
  });
}
