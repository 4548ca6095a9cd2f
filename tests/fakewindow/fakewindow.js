#!/usr/bin/env node
// A stand-in for an app's window: what the core starts as a window child
// (FERNWICK_APP_WINDOW) in tests. It reads the secret the core writes on its
// standard input, says hello over its pipes or over the launcher socket (as
// $HOME/fakewindow-mode says: "pipes", "socket" or "socket-without-secret";
// the hello says the window draws questions itself while
// $HOME/fakewindow-questions exists), and appends one JSON line to
// $HOME/fakewindow.jsonl: its arguments, the names of its environment
// variables, the activation token it was given, the secret's shape and the
// core's answer, then one line for each later frame and, over pipes, one
// when the core closes the channel, which it waits for. While
// $HOME/fakewindow-quits exists it closes (exit status 0) when the core
// pushes "quit"; otherwise it ignores that push, as a window that stays.
//
// Once launched it opens its control channel: a loopback TCP port written to
// $HOME/fakewindow-<install id>.port. A test connected there first reads
// every line the core sent so far (the launch line first), then each new one
// as it comes; each line the test writes is sent to the core as a frame, but
// {"type":"fake.page","id":LOAD} loads the launch address as the window
// does (its agent, a document fetch), keeps the X-Wisp-Served token of the
// answer and sends {"type":"page","id":LOAD,"served":TOKEN}; the test then
// reads {"fake":"page","status":CODE,"served":TOKEN} before any later line.
// A line over 1 MiB reaches the connected tests but is neither kept for
// later ones nor recorded whole (the record says its length).
//
// {"type":"fake.run","calls":[CALL,...]} times a run of calls here: each
// call frame (an object) goes to the core once the reply to the one before
// came, and the test reads {"fake":"run","us":TOTAL,"calls":[{"us":N,
// "frames":[LINE,...],"at":[N,...]},...]}: each call's microseconds from
// sending it to reading its reply, and the lines of that call the core sent
// meanwhile (its events, then its reply) with the microseconds at which each
// was read. A run's lines are neither recorded, nor kept, nor passed to the
// tests (the report carries them); other lines of the core pass as ever,
// and the test's own lines wait for the report.
//
// Its own worker is played by worker_side.js: "worker" frames go there and
// are neither recorded nor passed to the tests.
// {"type":"fake.worker","op":OP} sends OP to the worker directly; each of
// its result lines comes back as {"fake":"worker","data":RESULT}, and
// {"fake":"worker","gone":true} when the worker went away.
'use strict';
const fs = require('fs');
const net = require('net');
const http = require('http');
const path = require('path');
const { WorkerSide, lines } = require('./worker_side');

const home = process.env.HOME || '/nonexistent';
let mode = 'pipes';
try { mode = fs.readFileSync(path.join(home, 'fakewindow-mode'), 'utf8').trim() || 'pipes'; } catch (_) {}
const questions = fs.existsSync(path.join(home, 'fakewindow-questions'));
const quits = fs.existsSync(path.join(home, 'fakewindow-quits'));
const id = process.argv[process.argv.indexOf('--app-window') + 1] || '';

// The record's lines all start with the same members (they do not change
// while the window runs): their text is made once.
let recordHead = null;
function record(fields) {
  if (recordHead === null) {
    const head = JSON.stringify({
      argv: process.argv.slice(2),
      env: Object.keys(process.env).sort(),
      token: process.env.XDG_ACTIVATION_TOKEN || '',
      mode,
    });
    recordHead = head.slice(0, -1);
  }
  const rest = JSON.stringify(fields);
  const line = rest === '{}' ? recordHead + '}' : recordHead + ',' + rest.slice(1);
  fs.appendFileSync(path.join(home, 'fakewindow.jsonl'), line + '\n');
}

const worker = new WorkerSide((line) => toCore(line));

// A frame line from the core: true when the worker side took it.
function workerFrame(line) {
  if (!line.startsWith('{"type":"worker"')) return false;
  try { worker.frame(JSON.parse(line)); } catch (_) {}
  return true;
}

// The lines the core sent, and the control connections that follow them.
const seen = [];
const controls = new Set();
let launch = null;
let toCore = (line) => process.stdout.write(line + '\n');

function fromCore(line, first) {
  if (line.length <= kKeepLine) seen.push(line);
  for (const c of controls) c.write(line + '\n');
  if (first) {
    let answer = null;
    try { answer = JSON.parse(line); } catch (_) {}
    if (answer && answer.type === 'launch') {
      launch = answer;
      openControl();
    }
  }
}

// Loads the launch address as the window does; gives (status, served token).
function loadPage(done) {
  let url;
  try { url = new URL(launch.url); } catch (e) { return done(0, ''); }
  const req = http.request({
    host: '127.0.0.1',
    port: url.port || 80,
    path: url.pathname + url.search,
    method: 'GET',
    headers: {
      Host: url.host,
      'User-Agent': 'Mozilla/5.0 FernwickApp/1 (fake window)',
      'Sec-Fetch-Dest': 'document',
      // The window's key rides on every request of the app's origin.
      ...(launch.windowKey ? { Cookie: 'wisp-window=' + launch.windowKey } : {}),
    },
  }, (res) => {
    res.resume();
    res.on('end', () => done(res.statusCode, res.headers['x-wisp-served'] || ''));
  });
  req.on('error', () => done(0, ''));
  req.end();
}

// The run under way: its control connection, its calls, the one waiting for
// its reply (id, how its lines begin, when sent, its lines so far and when
// each came) and the figures of those answered.
let run = null;

function startRun(c, calls) {
  c.loading = true;
  run = { c, calls, at: 0, id: '', sent: 0n, frames: [], at_us: [], done: [], began: process.hrtime.bigint() };
  nextRunCall();
}

function nextRunCall() {
  if (run.at === run.calls.length) {
    const { c, done, began } = run;
    run = null;
    const us = Number(process.hrtime.bigint() - began) / 1000;
    c.write(JSON.stringify({ fake: 'run', us, calls: done }) + '\n');
    c.loading = false;
    for (const next of c.waiting.splice(0)) onControlLine(c, next);
    return;
  }
  const f = run.calls[run.at++];
  run.id = String(f.id);
  run.event = '{"type":"event","id":' + JSON.stringify(run.id) + ',';
  run.reply = '{"type":"reply","id":' + JSON.stringify(run.id) + ',';
  run.frames = [];
  run.at_us = [];
  const text = JSON.stringify(f);
  run.sent = process.hrtime.bigint();
  toCore(text);
}

// A line from the core that belongs to the run's call: true when taken.
// The core writes a frame's type and id first, so the call's lines are
// known by how they begin; any other line is read whole to be sure.
function runLine(line) {
  let reply = line.startsWith(run.reply);
  if (!reply && !line.startsWith(run.event)) {
    let f = null;
    try { f = JSON.parse(line); } catch (_) { return false; }
    if (!f || f.id !== run.id) return false;
    reply = f.type === 'reply';
  }
  const us = Number(process.hrtime.bigint() - run.sent) / 1000;
  run.frames.push(line);
  run.at_us.push(us);
  if (!reply) return true;
  run.done.push({ us, frames: run.frames, at: run.at_us });
  nextRunCall();
  return true;
}

// Lines of one control connection go out in order: those written while a
// page loads or a run goes wait for its page frame or its report.
function onControlLine(c, line) {
  if (c.loading) {
    c.waiting.push(line);
    return;
  }
  let f = null;
  try { f = JSON.parse(line); } catch (_) {}
  if (f && f.type === 'fake.page') {
    c.loading = true;
    loadPage((status, served) => {
      toCore(JSON.stringify({ type: 'page', id: String(f.id), served }));
      c.write(JSON.stringify({ fake: 'page', status, served }) + '\n');
      c.loading = false;
      const rest = c.waiting.splice(0);
      for (const next of rest) onControlLine(c, next);
    });
    return;
  }
  if (f && f.type === 'fake.run' && Array.isArray(f.calls) && run === null) {
    startRun(c, f.calls);
    return;
  }
  if (f && f.type === 'fake.worker' && f.op && typeof f.op === 'object') {
    worker.ask(f.op, (result) => {
      c.write(result === null ? '{"fake":"worker","gone":true}\n' : '{"fake":"worker","data":' + result + '}\n');
    });
    return;
  }
  toCore(line);
}

function openControl() {
  const server = net.createServer((c) => {
    // Lines go out as they come: several small ones in a row (the events of
    // a call, then its reply) must not wait for each other's acknowledgement.
    c.setNoDelay(true);
    for (const line of seen) c.write(line + '\n');
    c.loading = false;
    c.waiting = [];
    controls.add(c);
    c.on('close', () => controls.delete(c));
    c.on('error', () => controls.delete(c));
    lines(c, (line) => onControlLine(c, line));
  });
  server.listen(0, '127.0.0.1', () => {
    const file = path.join(home, `fakewindow-${id}.port`);
    fs.writeFileSync(file + '.tmp', String(server.address().port));
    fs.renameSync(file + '.tmp', file);
  });
  server.unref();
}

let secret = null;
let answered = false;
lines(process.stdin, (line) => {
  if (secret === null) {
    secret = line;
    start();
    return;
  }
  if (mode !== 'pipes') return;
  onCoreLine(line);
});
process.stdin.on('end', () => {
  if (mode === 'pipes') record({ closed: true });
  worker.stop();
  process.exit(0);
});

// Lines longer than this are passed on but not kept or recorded whole.
const kKeepLine = 1 << 20;

function onCoreLine(line) {
  if (!answered) {
    answered = true;
    try { worker.launched(JSON.parse(line)); } catch (_) {}
    record({ secretShape: /^[0-9a-f]{64}$/.test(secret), answer: line });
    fromCore(line, true);
  } else if (!workerFrame(line)) {
    if (run !== null && runLine(line)) return;
    record(line.length > kKeepLine ? { frameBytes: line.length } : { frame: line });
    fromCore(line, false);
    let f = null;
    try { f = JSON.parse(line); } catch (_) {}
    // A moved page loads from its new address path from now on.
    if (f && f.type === 'moved' && launch && typeof f.path === 'string') {
      try {
        const u = new URL(launch.url);
        u.pathname = f.path;
        launch.url = u.toString();
      } catch (_) {}
    }
    if (quits && f && f.type === 'push' && f.name === 'quit') {
      worker.stop();
      process.exit(0);
    }
  }
}

function start() {
  const hello = { type: 'hello', v: 3, id, secret, pid: process.pid };
  if (questions) hello.questions = true;
  if (mode === 'pipes') {
    process.stdout.write(JSON.stringify(hello) + '\n');
    return;
  }
  if (mode === 'socket-without-secret') delete hello.secret;
  const sock = net.createConnection(process.env.FERNWICK_APP_SOCKET || '');
  toCore = (line) => sock.write(line + '\n');
  sock.on('connect', () => sock.write(JSON.stringify(hello) + '\n'));
  lines(sock, onCoreLine);
  sock.on('error', (e) => record({ error: String(e) }));
}
