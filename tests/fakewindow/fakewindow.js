#!/usr/bin/env node
// A stand-in for an app's window: what the core starts as a window child
// (FERNWICK_APP_WINDOW) in tests. It reads the secret the core writes on its
// standard input, says hello over its pipes or over the launcher socket (as
// $HOME/fakewindow-mode says: "pipes", "socket" or "socket-without-secret"),
// and appends one JSON line to $HOME/fakewindow.jsonl: its arguments, the
// names of its environment variables, the activation token it was given,
// the secret's shape and the core's
// answer, then over pipes one line for each later frame and one when the
// core closes the channel, which it waits for. Its own worker is played by
// worker_side.js ("worker" frames go there and are not recorded).
'use strict';
const fs = require('fs');
const net = require('net');
const path = require('path');
const { WorkerSide, lines } = require('./worker_side');

const home = process.env.HOME || '/nonexistent';
let mode = 'pipes';
try { mode = fs.readFileSync(path.join(home, 'fakewindow-mode'), 'utf8').trim() || 'pipes'; } catch (_) {}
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

let toCore = (line) => process.stdout.write(line + '\n');
const worker = new WorkerSide((line) => toCore(line));

// A frame line from the core: true when the worker side took it.
function workerFrame(line) {
  if (!line.startsWith('{"type":"worker"')) return false;
  try { worker.frame(JSON.parse(line)); } catch (_) {}
  return true;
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
  if (!answered) {
    answered = true;
    try { worker.launched(JSON.parse(line)); } catch (_) {}
    record({ secretShape: /^[0-9a-f]{64}$/.test(secret), answer: line });
  } else if (!workerFrame(line)) {
    record({ frame: line });
  }
});
process.stdin.on('end', () => {
  if (mode === 'pipes') record({ closed: true });
  worker.stop();
  process.exit(0);
});

function start() {
  const hello = { type: 'hello', v: 3, id, secret, pid: process.pid };
  if (mode === 'pipes') {
    process.stdout.write(JSON.stringify(hello) + '\n');
    return;
  }
  if (mode === 'socket-without-secret') delete hello.secret;
  const sock = net.createConnection(process.env.FERNWICK_APP_SOCKET || '');
  toCore = (line) => sock.write(line + '\n');
  sock.on('connect', () => sock.write(JSON.stringify(hello) + '\n'));
  lines(sock, (line) => {
    if (answered) {
      workerFrame(line);
      return;
    }
    answered = true;
    try { worker.launched(JSON.parse(line)); } catch (_) {}
    record({ secretShape: /^[0-9a-f]{64}$/.test(secret), answer: line });
  });
  sock.on('error', (e) => record({ error: String(e) }));
}
