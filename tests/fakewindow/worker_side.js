// The fake window's side of its own worker, as the window library plays it:
// at the first "worker" frame from the core it starts the launch line's
// program with --app-worker and only PATH=/usr/bin:/bin:/usr/sbin:/sbin,
// HOME, TMPDIR and (when set here) FERNWICK_SWEEP_TEST_MARKER; it writes the
// operation of every "worker" frame to the worker as one line, hands every
// result line back to the core as a "worker" frame, says "gone" when the
// worker could not start or has exited, and ends it by closing its input
// and sending SIGTERM. Lines of up to 24 MiB pass both ways.
//
// Tests can also ask the worker directly (direct), bypassing the core: the
// results of such an operation come back to the caller, not to the core.
// While $HOME/fakewindow-drop-kills exists, "kill" operations never reach
// the worker (a worker that never answers a kill).
'use strict';
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

// The longest line taken from the core or the worker, its line feed included.
const kMaxLine = 24 * 1024 * 1024;

// Splits a stream into lines of at most kMaxLine bytes, calling onLine with
// each (without its line feed). A line past the limit is dropped whole.
// Only the new piece is searched for the line feed, so a long line costs
// its length once.
function lines(stream, onLine) {
  let parts = [];
  let size = 0;
  let over = false;
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    let from = 0;
    let nl;
    while ((nl = chunk.indexOf('\n', from)) >= 0) {
      const piece = chunk.slice(from, nl);
      from = nl + 1;
      const whole = parts.length ? parts.join('') + piece : piece;
      const tooLong = over || Buffer.byteLength(whole) + 1 > kMaxLine;
      parts = [];
      size = 0;
      over = false;
      if (!tooLong) onLine(whole);
    }
    if (from < chunk.length && !over) {
      const rest = chunk.slice(from);
      size += rest.length;  // UTF-16 units: a lower bound of its bytes
      if (size + 1 > kMaxLine) {
        over = true;
        parts = [];
      } else {
        parts.push(rest);
      }
    }
  });
}

// The worker of one window. sendToCore takes one frame line (no line feed).
class WorkerSide {
  constructor(sendToCore) {
    this.sendToCore = sendToCore;
    this.program = '';
    this.child = null;
    this.gone = false;
    this.direct = new Map();  // operation id -> callback of result lines
  }

  // The launch line the core answered the hello with.
  launched(launch) {
    if (launch && typeof launch.worker === 'string') this.program = launch.worker;
  }

  // The worker's environment: nothing of the window's own but these.
  static env() {
    const env = {
      PATH: '/usr/bin:/bin:/usr/sbin:/sbin',
      HOME: process.env.HOME || os.homedir(),
      TMPDIR: process.env.TMPDIR || os.tmpdir(),
    };
    if (process.env.FERNWICK_SWEEP_TEST_MARKER) env.FERNWICK_SWEEP_TEST_MARKER = process.env.FERNWICK_SWEEP_TEST_MARKER;
    return env;
  }

  // Starts the worker on first use; false when it cannot run.
  ensure() {
    if (this.child) return !this.gone;
    if (!this.program) {
      this.child = {};
      this.ended();
      return false;
    }
    let child;
    try {
      child = spawn(this.program, ['--app-worker'], { env: WorkerSide.env(), stdio: ['pipe', 'pipe', 'inherit'] });
    } catch (_) {
      this.child = {};
      this.ended();
      return false;
    }
    this.child = child;
    child.on('error', () => this.ended());
    child.on('close', () => this.ended());
    child.stdin.on('error', () => {});
    lines(child.stdout, (line) => this.result(line));
    return true;
  }

  ended() {
    if (this.gone) return;
    this.gone = true;
    for (const cb of this.direct.values()) cb(null);
    this.direct.clear();
    this.sendToCore(JSON.stringify({ type: 'worker', name: 'gone' }));
  }

  // One result line of the worker.
  result(line) {
    const m = /^\{"id":("(?:[^"\\]|\\.)*")/.exec(line);
    const id = m ? JSON.parse(m[1]) : null;
    const cb = id !== null ? this.direct.get(id) : undefined;
    if (cb) {
      if (/"done":true/.test(line)) this.direct.delete(id);
      cb(line);
      return;
    }
    this.sendToCore('{"type":"worker","data":' + line + '}');
  }

  // A "worker" frame from the core (already decoded).
  frame(f) {
    if (f.data === undefined || f.data === null) return;
    if (f.data.op === 'kill' && fs.existsSync(path.join(process.env.HOME || os.homedir(), 'fakewindow-drop-kills'))) return;
    if (!this.ensure()) {
      // A worker that is gone says so again, so the core's waiters end.
      this.gone = false;
      this.ended();
      return;
    }
    this.child.stdin.write(JSON.stringify(f.data) + '\n');
  }

  // Sends op (an object with an id) to the worker directly; onResult gets
  // each result line, and null when the worker went away.
  ask(op, onResult) {
    if (!this.ensure()) {
      onResult(null);
      return;
    }
    this.direct.set(op.id, onResult);
    this.child.stdin.write(JSON.stringify(op) + '\n');
  }

  // Ends the worker: its input closes, then SIGTERM while it still runs.
  stop() {
    const child = this.child;
    if (!child || !child.stdin || this.gone) return;
    try { child.stdin.end(); } catch (_) {}
    try { child.kill('SIGTERM'); } catch (_) {}
  }

  // The worker's process id (0 when none runs).
  pid() { return this.child && this.child.pid && !this.gone ? this.child.pid : 0; }
}

module.exports = { WorkerSide, lines, kMaxLine };
