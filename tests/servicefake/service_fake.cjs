// A stand-in for the live-room service program, for tests of the core.
//
//   node service_fake.cjs [WORDS...] --data-dir DIR
//
// With the word --lean (for benchmarks of large bodies) the records of
// requests.jsonl carry no "body" and no "headers"; the last body of each
// path is kept as it arrived in DIR/last_v1_admit.json (the path's slashes
// as underscores) instead.
//
// It speaks the program's lines on its standard streams: it reads the
// bootstrap line {"v":1,"secret"}, starts its HTTP interface on 127.0.0.1,
// prints READY {"url","epoch","pid"}, and answers each host line with
// ATTACHED, then writes "service fake: attached" to standard error (which
// the core logs as "service: service fake: attached"). It ends when its
// standard input closes.
//
// What it leaves in DIR for the test to read:
//   lines.jsonl     every line read on standard input, as read
//   argv.json       the words it was started with, after node's own two
//   starts.txt      how many times the fake has started on DIR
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
//   Any ANSWER may add "until": "FILE": it is held (the request recorded)
//   until FILE exists, then given.
// The first ANSWER of the request's path whose "when" (if any) names a member
// of the request's body answers it; one marked "once" is used a single time,
// so a list of them answers successive requests in turn (pending rounds).
// "starts": [START, ...] scripts the fake's starts on DIR in turn (the
// first start takes the first; starts beyond the list behave normally):
//   {"stderr": ["a", "b"], "exit": 3}  after the bootstrap line, those
//                                      standard error lines, then that exit
//   {"silent": true}                   reads on and prints nothing
//   {"before": ["READYX {}"]}          those stdout lines before READY
//   {"readyUrl": "http://localhost:1"} READY names that url
//   {"ignoreClose": true}              keeps running when its input closes
//                                      (and ignores SIGTERM)
// Sync key lines are answered "SYNC KEY HELD" (or "sync": "SYNC KEY
// REFUSED" in the script; "" answers nothing), clear lines "SYNC KEY
// CLEARED" ("clear": "" in the script answers nothing). The key held is
// written to DIR/key.json as {"key": KEY} ({"key": null} once cleared).
//
// The hosted service: DIR/hosted.json (read at every request) maps sync keys
// to what the hosted service says of them:
//   {"<key>": {"actor": {"id","username","fullName"}, "accounts": [...]},
//    "<key2>": 401, "<key3>": 426, "<key4>": "offline"}
// /sync/v1/discover answers from the key held: an actor gives {"ok":true,
// "status":200,"actor","accounts"}; 401 (and a key not listed) {"ok":false,
// "code":"key-refused","status":401}; 426 "server-update-required"; "offline"
// {"ok":false,"code":"offline","status":0}; no key held "not-connected".
// A key's "files": {"<accountId>": {"<relative path>": "text", ...}} are the
// account folders' files on the hosted service.
// /sync/v1/configure, /sync/v1/resolve and /sync/v1/removal answer
// {"ok":true} unless scripted (each request is in requests.jsonl).
// /sync/v1/preview {"accountId"} answers {"ok":true,"files","bytes"} of the
// account's files; with "root": {"path"} it compares them with the folder:
// {"ok":true,"toUpload","toDownload","differ"}.
// /sync/v1/bind {"session","root","mode"} writes the account's files into
// root.path one by one, posting a sync report for each (the session
// "syncing" with a "download" progress and a "download" event), then
// answers {"ok":true,"files":N,"bytes":B}; a scripted answer is given
// instead, with nothing written.
// Sync reports: each DIR/report-*.json (in name order, polled every 50 ms)
// and each report of a bind is posted to the core's /v1/sync/report, again
// every 50 ms until it is answered 200; a posted file is renamed to
// .json.sent; DIR/reports.jsonl gets {"name","status","body"} of every post.
// Any ANSWER may add "write": {"<absolute path>": "text", ...}: those files
// are written (folders made) before it is given, as the service writes a
// session's conflicts.json and the copies in .corvanta/conflicts/; and
// "remove": ["<absolute path>", ...] removes files first.
// "attach" replaces the answer line to host lines ("" prints none);
// "attachUntil": "FILE" holds it until FILE exists.
// Without an ANSWER, the path's default (DEFAULTS below) answers 200, and
// any other path 404 {"error":"not found"}. Requests without the bearer
// token answer 401 {"error":"unauthorized"} (and are still recorded).
//
// Consultation defaults: /v1/admit proceeds with the incoming bytes as
// "logical" and "file"; /v1/settle {"ok":true}; /v1/observe "none";
// /v1/render-checkpoint "clean"; /v1/abort {}; /v1/artifacts-written takes
// the default of the request (by consultId) whose artifacts it reports
// (with that request's body).
// Structure defaults: /v1/structure/prepare {"decision":"proceed",
// "holdId":<16 hex>}, /v1/structure/settle {"ok":true}.
//
// Requests the core forwards (paths under /v1/route/ and /v1/shell/) are
// answered, with or without the token, with two Set-Cookie lines (the
// served front's own session cookie and "fakeSession=1; Path=/"): on a
// stream path (ending in /live-sync/stream, /sync or /events) an event
// stream of 'data: {"n":N}' frames, one every 100 ms from N = 1, until the
// client leaves; otherwise 200 with the echo {"method","url","headers","body"}:
// as JSON, or, for a query with workspace-frame, inside a text/html page
// (`<html lang="en" savetoken="fake">`, the echo in <script id="echo">)
// with an ETag, a Last-Modified and "X-Frame-Options: DENY".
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
const lean = argv.includes('--lean');
fs.mkdirSync(dir, { recursive: true });
fs.writeFileSync(path.join(dir, 'argv.json'), JSON.stringify(argv));

// This start's script, picked by the count of earlier starts on DIR.
const startNo = (() => {
  const f = path.join(dir, 'starts.txt');
  let n = 0;
  try {
    n = parseInt(fs.readFileSync(f, 'utf8'), 10) || 0;
  } catch {}
  fs.writeFileSync(f, String(n + 1));
  return n;
})();
const thisStart = (() => {
  let s = {};
  try {
    s = JSON.parse(fs.readFileSync(path.join(dir, 'script.json'), 'utf8'));
  } catch {}
  return ((s.starts || [])[startNo]) || {};
})();
if (thisStart.ignoreClose) process.on('SIGTERM', () => {});

const used = new Set(); // "path#index" of answers marked once, already given
let scriptText = null; // the script those were given from: a new one starts afresh
let secret = null;
let server = null;

function script() {
  let text = '';
  try {
    text = fs.readFileSync(path.join(dir, 'script.json'), 'utf8');
  } catch {}
  if (text !== scriptText) {
    scriptText = text;
    used.clear();
  }
  try {
    return JSON.parse(text);
  } catch {
    return {};
  }
}

function record(entry) {
  fs.appendFileSync(path.join(dir, 'requests.jsonl'), JSON.stringify(entry) + '\n');
}

const consults = new Map(); // consultId -> {p, body} of its last request but artifact reports
const CONSULTS_KEPT = 1024;

// The answer body of each path without a scripted one (b: the request body).
const DEFAULTS = {
  '/v1/flush': () => ({ unsaved: [], timedOut: false }),
  '/v1/roots': (b) => ({ added: (b.add || []).map((r) => r.id), removed: b.remove || [], kept: [] }),
  '/v1/admit': (b) => ({ decision: 'proceed', logical: b.incoming, file: b.incoming, reservation: null }),
  '/v1/settle': () => ({ ok: true }),
  '/v1/observe': () => ({ action: 'none' }),
  '/v1/render-checkpoint': () => ({ kind: 'clean' }),
  '/v1/abort': () => ({}),
  '/v1/structure/prepare': () => ({ decision: 'proceed', holdId: crypto.randomBytes(8).toString('hex') }),
  '/v1/structure/settle': () => ({ ok: true }),
  '/sync/v1/discover': () => discover(),
  '/sync/v1/configure': () => ({ ok: true }),
  '/sync/v1/preview': (b) => preview(b),
  '/sync/v1/resolve': () => ({ ok: true }),
  '/sync/v1/removal': () => ({ ok: true }),
  // Sync is idle unless a script says otherwise ({"idle": false}, a 500 or
  // silence).
  '/sync/v1/idle': () => ({ idle: true }),
  '/v1/artifacts-written': (b) => {
    const from = consults.get(b.consultId);
    return from && DEFAULTS[from.p] ? DEFAULTS[from.p](from.body) : {};
  },
};

let heldKey = null; // the sync key the core handed over

function discover() {
  if (heldKey === null) return { ok: false, code: 'not-connected', status: 0 };
  let hosted = {};
  try {
    hosted = JSON.parse(fs.readFileSync(path.join(dir, 'hosted.json'), 'utf8'));
  } catch {}
  const says = hosted[heldKey];
  if (says && typeof says === 'object') {
    return { ok: true, status: 200, actor: says.actor, accounts: says.accounts || [] };
  }
  if (says === 426) return { ok: false, code: 'server-update-required', status: 426 };
  if (says === 'offline') return { ok: false, code: 'offline', status: 0 };
  return { ok: false, code: 'key-refused', status: 401 };
}

// The hosted files of an account, from the key held.
function accountFiles(accountId) {
  let hosted = {};
  try {
    hosted = JSON.parse(fs.readFileSync(path.join(dir, 'hosted.json'), 'utf8'));
  } catch {}
  const says = hosted[heldKey];
  const files = (says && typeof says === 'object' && says.files) || {};
  return files[String(accountId)] || {};
}

function preview(b) {
  const files = accountFiles(b.accountId);
  if (!b.root) {
    const names = Object.keys(files);
    return { ok: true, files: names.length, bytes: names.reduce((n, f) => n + Buffer.byteLength(files[f]), 0) };
  }
  const local = new Set();
  const walk = (d, rel) => {
    for (const e of fs.readdirSync(d, { withFileTypes: true })) {
      if (e.name === '.corvanta') continue;
      const r = rel ? rel + '/' + e.name : e.name;
      if (e.isDirectory()) walk(path.join(d, e.name), r);
      else local.add(r);
    }
  };
  try { walk(b.root.path, ''); } catch {}
  let toUpload = 0, toDownload = 0, differ = 0;
  for (const f of local) {
    if (!(f in files)) toUpload++;
    else if (fs.readFileSync(path.join(b.root.path, f), 'utf8') !== files[f]) differ++;
  }
  for (const f of Object.keys(files)) if (!local.has(f)) toDownload++;
  return { ok: true, toUpload, toDownload, differ };
}

// Sync reports waiting to be taken by the core: {name, body}.
const outbox = [];
let control = null; // {url, secret} of the host line
let posting = false;
let seq = 0;

function pollReports() {
  let names = [];
  try {
    names = fs.readdirSync(dir).filter((n) => /^report-.*\.json$/.test(n)).sort();
  } catch {}
  for (const n of names) {
    if (outbox.some((r) => r.name === n)) continue;
    let body;
    try {
      body = JSON.parse(fs.readFileSync(path.join(dir, n), 'utf8'));
    } catch {
      continue;
    }
    outbox.push({ name: n, body });
  }
  postNext();
}

function postNext() {
  if (posting || !control || outbox.length === 0) return;
  posting = true;
  const r = outbox[0];
  const text = JSON.stringify(r.body);
  const req = http.request(control.url + '/v1/sync/report', {
    method: 'POST',
    headers: { Authorization: 'Bearer ' + control.secret, 'Content-Type': 'application/json',
      'Content-Length': Buffer.byteLength(text) },
  }, (res) => {
    const chunks = [];
    res.on('data', (c) => chunks.push(c));
    res.on('end', () => {
      fs.appendFileSync(path.join(dir, 'reports.jsonl'),
        JSON.stringify({ name: r.name, status: res.statusCode, body: Buffer.concat(chunks).toString('utf8') }) + '\n');
      if (res.statusCode === 200) {
        outbox.shift();
        if (r.file !== false && r.name.startsWith('report-')) {
          try { fs.renameSync(path.join(dir, r.name), path.join(dir, r.name + '.sent')); } catch {}
        }
        if (r.done) r.done();
      }
      posting = false;
      setTimeout(postNext, res.statusCode === 200 ? 0 : 50);
    });
  });
  req.on('error', () => {
    posting = false;
    setTimeout(postNext, 50);
  });
  req.end(text);
}

// The first download of a bind: the files written one at a time, a report
// taken for each, then the answer.
function bind(b, give) {
  const files = accountFiles(b.session && b.session.accountId);
  const names = Object.keys(files).sort();
  const total = names.length;
  let bytesTotal = 0;
  for (const f of names) bytesTotal += Buffer.byteLength(files[f]);
  let i = 0, bytes = 0;
  const next = () => {
    if (i >= total) return give({ status: 200, body: { ok: true, files: total, bytes: bytesTotal } });
    const f = names[i++];
    const target = path.join(b.root.path, f);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.writeFileSync(target, files[f]);
    bytes += Buffer.byteLength(files[f]);
    const report = {
      seq: ++seq,
      sessions: [{ sessionId: b.session.id, rootId: b.root.id, status: 'syncing', pendingCount: total - i,
        progress: { phase: 'download', done: i, total, bytesDone: bytes, bytesTotal } }],
      events: [{ id: 'dl-' + b.session.id + '-' + i, sessionId: b.session.id, rootId: b.root.id,
        at: new Date().toISOString().replace(/\.\d+Z$/, 'Z'), action: 'download', file: f, type: 'file' }],
    };
    outbox.push({ name: 'bind-' + seq, body: report, file: false, done: next });
    postNext();
  };
  next();
}

// The files an answer writes and removes before it is given.
function touch(answer) {
  for (const f of answer.remove || []) fs.rmSync(f, { force: true });
  for (const [f, text] of Object.entries(answer.write || {})) {
    fs.mkdirSync(path.dirname(f), { recursive: true });
    fs.writeFileSync(f, typeof text === 'string' ? text : JSON.stringify(text));
  }
}

function defaultAnswer(p, body) {
  if (p === '/sync/v1/bind') return { bind: true };
  const make = DEFAULTS[p];
  if (!make) return { status: 404, body: { error: 'not found' } };
  return { status: 200, body: make(body && typeof body === 'object' ? body : {}) };
}

function noteConsult(p, body) {
  if (!body || typeof body !== 'object' || typeof body.consultId !== 'string') return;
  if (p === '/v1/artifacts-written' || p === '/v1/abort') return;
  if (consults.size >= CONSULTS_KEPT) consults.delete(consults.keys().next().value);
  consults.set(body.consultId, { p, body });
}

function pick(p, body) {
  const answers = ((script().routes || {})[p]) || [];
  for (let i = 0; i < answers.length; i++) {
    const a = answers[i];
    const key = p + '#' + i;
    if (a.once && used.has(key)) continue;
    if (a.when && !(body && typeof body === 'object' && a.when in body)) continue;
    if (a.once) used.add(key);
    touch(a);
    if (a.silent) return { silent: true, until: a.until };
    return { status: a.status || 200, body: a.body === undefined ? {} : a.body, until: a.until };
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
  if (new URL(req.url, 'http://x').searchParams.has('workspace-frame')) {
    // A page for the dashboard's workspace frame, with the echo inside.
    const page = '<!doctype html><html lang="en" savetoken="fake"><body><script type="application/json" id="echo">' +
      out.replace(/</g, '\\u003c') + '</script></body></html>';
    res.writeHead(200, {
      'Content-Type': 'text/html; charset=utf-8', 'Content-Length': Buffer.byteLength(page), 'Set-Cookie': cookies,
      ETag: '"fake-page"', 'Last-Modified': 'Mon, 01 Jan 2024 00:00:00 GMT', 'X-Frame-Options': 'DENY',
    });
    return res.end(page);
  }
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
    const passedOn = p.startsWith('/v1/route/') || p.startsWith('/v1/shell/');
    const closing = req.method === 'POST' && p === '/fake/close-listener';
    // The answer is taken from the script before the request is recorded: a
    // test that waits for the record and then changes the script changes
    // what later requests get, never this one's.
    let answer = null;
    if (!passedOn && !closing) {
      if (auth) noteConsult(p, body);
      answer = auth ? pick(p, body) : { status: 401, body: { error: 'unauthorized' } };
    }
    if (lean) {
      record({ method: req.method, path: p, auth, url: req.url });
      fs.writeFileSync(path.join(dir, 'last' + p.replace(/\//g, '_') + '.json'), text);
    } else {
      record({ method: req.method, path: p, auth, body, url: req.url, headers: req.headers });
    }
    if (passedOn) return forwarded(req, res, p, text);
    if (closing) {
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': 2, Connection: 'close' });
      server.close(); // no new connection from here on
      res.end('{}', () => server.closeAllConnections());
      return;
    }
    const give = () => {
      if (answer.silent) return;
      const out = typeof answer.body === 'string' ? answer.body : JSON.stringify(answer.body);
      res.writeHead(answer.status, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(out) });
      res.end(out);
    };
    if (answer.bind) {
      return bind(body, (a) => {
        answer = a;
        give();
      });
    }
    if (!answer.until) return give();
    const poll = setInterval(() => {
      if (!fs.existsSync(answer.until)) return;
      clearInterval(poll);
      give();
    }, 20);
    res.on('close', () => clearInterval(poll));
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
  fs.appendFileSync(path.join(dir, 'lines.jsonl'), line + '\n');
  let msg;
  try {
    msg = JSON.parse(line);
  } catch {
    process.stderr.write('service fake: not a JSON line\n');
    return;
  }
  if (secret === null) {
    secret = msg.secret;
    if (thisStart.stderr || thisStart.exit !== undefined) {
      for (const l of thisStart.stderr || []) process.stderr.write(l + '\n');
      process.exitCode = thisStart.exit || 0;
      process.stderr.end(() => process.exit(thisStart.exit || 0));
      return;
    }
    if (thisStart.silent) return;
    server = http.createServer(serve);
    server.listen(0, '127.0.0.1', () => {
      for (const l of thisStart.before || []) process.stdout.write(l + '\n');
      const url = thisStart.readyUrl || 'http://127.0.0.1:' + server.address().port;
      const ready = { url, epoch: crypto.randomBytes(8).toString('hex'), pid: process.pid };
      fs.writeFileSync(path.join(dir, 'ready.json'), JSON.stringify(ready));
      process.stdout.write('READY ' + JSON.stringify(ready) + '\n');
    });
    return;
  }
  if (msg.sync) {
    const s = script();
    const clearing = msg.sync.key === null;
    const answer = clearing ? (s.clear === undefined ? 'SYNC KEY CLEARED' : s.clear)
      : (s.sync === undefined ? 'SYNC KEY HELD' : s.sync);
    if (answer === 'SYNC KEY CLEARED' || answer === 'SYNC KEY HELD') {
      heldKey = clearing ? null : msg.sync.key;
      fs.writeFileSync(path.join(dir, 'key.json'), JSON.stringify({ key: heldKey }));
    }
    if (answer !== '') process.stdout.write(answer + '\n');
    return;
  }
  if (msg.host) {
    fs.writeFileSync(path.join(dir, 'host.json'), JSON.stringify(msg.host));
    if (msg.host.url) control = { url: msg.host.url, secret: msg.host.secret };
    const s = script();
    const answer = s.attach === undefined ? 'ATTACHED' : s.attach;
    const attach = () => {
      if (answer === '') return;
      process.stdout.write(answer + '\n');
      // The core logs this line: tests wait for it before asking more.
      process.stderr.write('service fake: attached\n');
    };
    health(msg.host, () => {
      if (!s.attachUntil) return attach();
      const poll = setInterval(() => {
        if (!fs.existsSync(s.attachUntil)) return;
        clearInterval(poll);
        attach();
      }, 20);
    });
  }
}

setInterval(pollReports, 50).unref();

const rl = readline.createInterface({ input: process.stdin });
rl.on('line', onLine);
rl.on('close', () => {
  if (thisStart.ignoreClose) return setInterval(() => {}, 1000);
  if (server) server.close();
  process.exit(0);
});
