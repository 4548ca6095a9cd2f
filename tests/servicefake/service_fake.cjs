// A stand-in for the live-room service program, for tests of the core.
//
//   node service_fake.cjs [WORDS...] --data-dir DIR
//
// It speaks the program's lines on its standard streams: it reads the
// bootstrap line {"v":1,"secret"}, starts its HTTP interface on 127.0.0.1,
// prints READY {"url","epoch","pid"}, and answers each host line with
// ATTACHED, then writes "service fake: attached" to standard error (which
// the core logs as "service: service fake: attached"). It ends when its
// standard input closes.
//
// What it leaves in DIR for the test to read:
//   host.json       the last host line's "host" object
//   ready.json      {"url","epoch","pid"} of the READY line
//   health.json     {"status","body"} of GET /health on the core's control
//                   address, asked right after attaching (when one is given)
//   requests.jsonl  one line per HTTP request:
//                   {"method","path","auth","body","url","headers"}
//                   (auth: whether the bootstrap secret came as bearer token;
//                   body: the parsed JSON body, or its text when not JSON;
//                   url: the request target as sent; headers: as received,
//                   names in lower case, repeated ones joined by node)
//
// What DIR/script.json (read at every request, so a test may change it
// while the fake runs) makes it answer:
//   {"routes": {"/v1/roots": [ANSWER, ...]}, "attach": "ATTACHED"}
//   ANSWER: {"status": 200, "body": {...}, "when": "remove", "once": true}
//   or      {"silent": true, "when": ..., "once": ...}: the request is recorded
//           and never answered (the connection stays open until the caller
//           gives up or the fake ends)
// The first ANSWER of the request's path whose "when" (if any) names a member
// of the request's body answers it; one marked "once" is used a single time.
// "attach" replaces the answer line to host lines ("" prints none).
// Without an ANSWER, /v1/roots answers {"added":[ids],"removed":[ids],"kept":[]},
// /v1/structure/prepare {"decision":"proceed","holdId":<16 hex>},
// /v1/structure/settle {"ok":true}, /v1/abort {}, and every other path 404
// {"error":"not found"}. Requests without the
// bearer token answer 401 {"error":"unauthorized"} (and are still recorded).
//
// Requests the core forwards (paths under /v1/route/ and /v1/shell/) are
// answered, with or without the token, with two Set-Cookie lines (the
// served front's own session cookie and "fakeSession=1; Path=/"): on a
// stream path (ending in /live-sync/stream, /sync or /events) an event
// stream of 'data: {"n":N}' frames, one every 100 ms from N = 1, until the
// client leaves; otherwise 200 with the echo {"method","url","headers","body"}.
// POST /fake/close-listener (no token needed) closes the listener and every
// open connection (after answering), as a service that went away.
'use strict';

const fs = require('fs');
const http = require('http');
const path = require('path');
const readline = require('readline');
const crypto = require('crypto');

const argv = process.argv.slice(2);
const at = argv.indexOf('--data-dir');
if (at < 0 || at + 1 >= argv.length) {
  process.stderr.write('service fake: no --data-dir\n');
  process.exit(2);
}
const dir = argv[at + 1];
fs.mkdirSync(dir, { recursive: true });

const used = new Set(); // "path#index" of answers marked once, already given
let secret = null;
let server = null;

function script() {
  try {
    return JSON.parse(fs.readFileSync(path.join(dir, 'script.json'), 'utf8'));
  } catch {
    return {};
  }
}

function record(entry) {
  fs.appendFileSync(path.join(dir, 'requests.jsonl'), JSON.stringify(entry) + '\n');
}

function defaultAnswer(p, body) {
  if (p === '/v1/roots') {
    const b = body && typeof body === 'object' ? body : {};
    return { status: 200, body: { added: (b.add || []).map((r) => r.id), removed: b.remove || [], kept: [] } };
  }
  // Structure operations: proceed under a fresh hold, settle, abort.
  if (p === '/v1/structure/prepare') return { status: 200, body: { decision: 'proceed', holdId: crypto.randomBytes(8).toString('hex') } };
  if (p === '/v1/structure/settle') return { status: 200, body: { ok: true } };
  if (p === '/v1/abort') return { status: 200, body: {} };
  return { status: 404, body: { error: 'not found' } };
}

function pick(p, body) {
  const answers = ((script().routes || {})[p]) || [];
  for (let i = 0; i < answers.length; i++) {
    const a = answers[i];
    const key = p + '#' + i;
    if (a.once && used.has(key)) continue;
    if (a.when && !(body && typeof body === 'object' && a.when in body)) continue;
    if (a.once) used.add(key);
    if (a.silent) return { silent: true };
    return { status: a.status || 200, body: a.body === undefined ? {} : a.body };
  }
  return defaultAnswer(p, body);
}

const FRONT_COOKIE = 'isAdminOfCurrentResource=true; Path=/; SameSite=Lax';
const OWN_COOKIE = 'fakeSession=1; Path=/';

function forwarded(req, res, p, text) {
  const cookies = [FRONT_COOKIE, OWN_COOKIE];
  if (/\/(live-sync\/stream|sync|events)\/?$/.test(p)) {
    res.writeHead(200, { 'Content-Type': 'text/event-stream', 'Cache-Control': 'no-store', 'Set-Cookie': cookies });
    let n = 0;
    const tick = () => res.write('data: ' + JSON.stringify({ n: ++n }) + '\n\n');
    tick();
    const timer = setInterval(tick, 100);
    res.on('close', () => clearInterval(timer));
    return;
  }
  const out = JSON.stringify({ method: req.method, url: req.url, headers: req.headers, body: text });
  res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(out), 'Set-Cookie': cookies });
  res.end(out);
}

function serve(req, res) {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const text = Buffer.concat(chunks).toString('utf8');
    let body = text;
    try {
      body = text === '' ? null : JSON.parse(text);
    } catch {}
    const auth = req.headers.authorization === 'Bearer ' + secret;
    const p = new URL(req.url, 'http://x').pathname;
    record({ method: req.method, path: p, auth, body, url: req.url, headers: req.headers });
    if (p.startsWith('/v1/route/') || p.startsWith('/v1/shell/')) return forwarded(req, res, p, text);
    if (req.method === 'POST' && p === '/fake/close-listener') {
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': 2, Connection: 'close' });
      server.close(); // no new connection from here on
      res.end('{}', () => server.closeAllConnections());
      return;
    }
    const answer = auth ? pick(p, body) : { status: 401, body: { error: 'unauthorized' } };
    if (answer.silent) return;
    const out = typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body);
    res.writeHead(answer.status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(out) });
    res.end(out);
  });
}

function health(host, done) {
  if (!host.url) return done();
  const req = http.get(host.url + '/health', { headers: { Authorization: 'Bearer ' + host.secret } }, (res) => {
    const chunks = [];
    res.on('data', (c) => chunks.push(c));
    res.on('end', () => {
      fs.writeFileSync(path.join(dir, 'health.json'),
        JSON.stringify({ status: res.statusCode, body: Buffer.concat(chunks).toString('utf8') }));
      done();
    });
  });
  req.on('error', (e) => {
    fs.writeFileSync(path.join(dir, 'health.json'), JSON.stringify({ status: 0, body: String(e) }));
    done();
  });
}

function onLine(line) {
  let msg;
  try {
    msg = JSON.parse(line);
  } catch {
    process.stderr.write('service fake: not a JSON line\n');
    return;
  }
  if (secret === null) {
    secret = msg.secret;
    server = http.createServer(serve);
    server.listen(0, '127.0.0.1', () => {
      const ready = { url: 'http://127.0.0.1:' + server.address().port, epoch: crypto.randomBytes(8).toString('hex'), pid: process.pid };
      fs.writeFileSync(path.join(dir, 'ready.json'), JSON.stringify(ready));
      process.stdout.write('READY ' + JSON.stringify(ready) + '\n');
    });
    return;
  }
  if (msg.host) {
    fs.writeFileSync(path.join(dir, 'host.json'), JSON.stringify(msg.host));
    const s = script();
    const answer = s.attach === undefined ? 'ATTACHED' : s.attach;
    health(msg.host, () => {
      if (answer === '') return;
      process.stdout.write(answer + '\n');
      // The core logs this line: tests wait for it before asking more.
      process.stderr.write('service fake: attached\n');
    });
  }
}

const rl = readline.createInterface({ input: process.stdin });
rl.on('line', onLine);
rl.on('close', () => {
  if (server) server.close();
  process.exit(0);
});
