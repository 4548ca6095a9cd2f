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
// when the core closes the channel, which it waits for.
//
// Once launched it opens its control channel: a loopback TCP port written to
// $HOME/fakewindow-<install id>.port. A test connected there first reads
// every line the core sent so far (the launch line first), then each new one
// as it comes; each line the test writes is sent to the core as a frame, but
// {"type":"fake.page","id":LOAD} loads the launch address as the window
// does (its agent, a document fetch), keeps the X-Wisp-Served token of the
// answer and sends {"type":"page","id":LOAD,"served":TOKEN}; the test then
// reads {"fake":"page","status":CODE,"served":TOKEN} before any later line.
'use strict';
const fs = require('fs');
const net = require('net');
const http = require('http');
const path = require('path');

const home = process.env.HOME || '/nonexistent';
let mode = 'pipes';
try { mode = fs.readFileSync(path.join(home, 'fakewindow-mode'), 'utf8').trim() || 'pipes'; } catch (_) {}
const questions = fs.existsSync(path.join(home, 'fakewindow-questions'));
const id = process.argv[process.argv.indexOf('--app-window') + 1] || '';

function record(fields) {
  const line = JSON.stringify(Object.assign({
    argv: process.argv.slice(2),
    env: Object.keys(process.env).sort(),
    token: process.env.XDG_ACTIVATION_TOKEN || '',
    mode,
  }, fields));
  fs.appendFileSync(path.join(home, 'fakewindow.jsonl'), line + '\n');
}

// Splits a stream into lines, calling onLine for each.
function lines(stream, onLine) {
  let buf = '';
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    buf += chunk;
    let nl;
    while ((nl = buf.indexOf('\n')) >= 0) {
      const line = buf.slice(0, nl);
      buf = buf.slice(nl + 1);
      onLine(line);
    }
  });
}

// The lines the core sent, and the control connections that follow them.
const seen = [];
const controls = new Set();
let launch = null;
let toCore = (line) => process.stdout.write(line + '\n');

function fromCore(line, first) {
  seen.push(line);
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

// Lines of one control connection go out in order: those written while a
// page loads wait for its page frame.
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
  toCore(line);
}

function openControl() {
  const server = net.createServer((c) => {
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
  process.exit(0);
});

function onCoreLine(line) {
  if (!answered) {
    answered = true;
    record({ secretShape: /^[0-9a-f]{64}$/.test(secret), answer: line });
    fromCore(line, true);
  } else {
    record({ frame: line });
    fromCore(line, false);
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
