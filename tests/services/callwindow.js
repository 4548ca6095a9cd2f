#!/usr/bin/env node
// A stand-in app window that makes calls: started by the core as the window
// child (FERNWICK_APP_WINDOW), it reads the secret, says hello over its
// pipes, loads the launch address as a window does (its served token from
// X-Wisp-Served), sends the page frame, then sends the call frames of
// $HOME/callwindow-script-<document name>.jsonl one at a time, each after
// the reply to the one before. A script line is a frame without its id ("user": true marks
// a click); "repeat": n sends it n times and records the round trips in
// microseconds; "nowait": true sends it and goes on without its reply;
// {"wait": name} waits until $HOME/name exists. Every frame from the core goes to $HOME/callwindow.jsonl
// as one line {"frame": ...}; a line {"loaded": token} once the page frame
// went out; {"timings": [...]} after a repeat.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const home = process.env.HOME || '/nonexistent';
let out = path.join(home, 'callwindow.jsonl');
const record = (o) => fs.appendFileSync(out, JSON.stringify(o) + '\n');
const id = process.argv[process.argv.indexOf('--app-window') + 1] || '';

let script = [];
function readScript(doc) {
  const name = path.basename(doc || '');
  out = path.join(home, 'callwindow-' + name + '.jsonl');
  try {
    script = fs.readFileSync(path.join(home, 'callwindow-script-' + name + '.jsonl'), 'utf8')
      .split('\n').filter((l) => l.trim()).map((l) => JSON.parse(l));
  } catch (_) {}
}

const send = (f) => process.stdout.write(JSON.stringify(f) + '\n');
let secret = null, launched = false, n = 0;
let waiting = null;  // {id, resolve}
let repeating = false;  // replies of a repeat are timed, not recorded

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

function load(launch) {
  const url = new URL(launch.url);
  const req = http.get({
    host: '127.0.0.1', port: url.port, path: url.pathname + url.search,
    headers: { Host: url.host, 'User-Agent': 'FernwickApp/1 callwindow', 'Sec-Fetch-Dest': 'document' },
  }, (res) => {
    res.resume();
    res.on('end', () => {
      const token = res.headers['x-wisp-served'] || '';
      send({ type: 'page', id: 'p1', served: token });
      record({ loaded: token });
      run();
    });
  });
  req.on('error', (e) => record({ error: String(e) }));
}

function call(frame) {
  return new Promise((resolve) => {
    const f = Object.assign({}, frame, { type: 'call', id: 'p1.' + (++n) });
    delete f.repeat;
    delete f.nowait;
    if (frame.nowait) {
      send(f);
      resolve(null);
      return;
    }
    waiting = { id: f.id, resolve };
    send(f);
  });
}

async function run() {
  for (const step of script) {
    if (step.wait) {
      while (!fs.existsSync(path.join(home, step.wait))) await new Promise((r) => setTimeout(r, 1));
    } else if (step.repeat) {
      repeating = true;
      const timings = [];
      for (let i = 0; i < step.repeat; i++) {
        const t0 = process.hrtime.bigint();
        await call(step);
        timings.push(Number(process.hrtime.bigint() - t0) / 1000);
      }
      repeating = false;
      record({ timings });
    } else {
      await call(step);
    }
  }
  record({ done: true });
}

lines(process.stdin, (line) => {
  if (secret === null) {
    secret = line;
    send({ type: 'hello', v: 3, id, secret, pid: process.pid });
    return;
  }
  // The events of a timed call (its progress) are neither recorded nor
  // needed: the time goes to what the core does, not to reading them.
  if (repeating && line.startsWith('{"type":"event"')) return;
  let f;
  try { f = JSON.parse(line); } catch (_) { return; }
  if (!launched) {
    launched = true;
    readScript(f.path);
    record({ launch: f });
    if (f.type === 'launch') load(f);
    return;
  }
  if (!repeating || (f.type !== 'reply' && f.type !== 'event')) record({ frame: f });
  if (f.type === 'reply' && waiting && f.id === waiting.id) {
    const w = waiting;
    waiting = null;
    w.resolve(f);
  }
});
process.stdin.on('end', () => process.exit(0));
