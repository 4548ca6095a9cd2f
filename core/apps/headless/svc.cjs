'use strict';
// The runner of one background service. Fernwick starts it inside its
// sandbox and speaks one JSON message per line with it: the first line on
// standard input is "boot" (the service's id, name, ops, powers and code),
// answered by "ready" or "boot_error"; then "invoke" and "cancel" of calls,
// answered by "progress" and one "result" each, while the service's
// "power_call" lines are answered by "power_event" and one "power_reply".
// Standard output carries nothing but these lines; diagnostics go to
// standard error. The service's code runs in a context of its own, without
// require, process, fetch or code generation from strings; what it gets is
// written in svc_api.md beside this file. That context is no security
// boundary: the sandbox around this process is.

const vm = require('vm');

const fs = require('fs');

// Lines go out by plain writes to the blocking pipe on fd 1: the stream of
// process.stdout costs more than the write itself for a small line. Should
// the pipe ever refuse to wait (EAGAIN), that line and every later one go
// through the stream instead, which queues them in order.
let streamOut = false;
// Lines written while the lines of one input chunk are handled wait for the
// end of that chunk and go out in one write: an op that reports progress
// and answers at once sends both together, and the core wakes once for
// them. Once more than kHoldBytes wait, or the first of them has waited
// kHoldMs (a long synchronous op reporting as it goes), the next line
// sends them all.
const kHoldBytes = 64 * 1024;
const kHoldMs = 20;
let held = null;
let heldBytes = 0;
let heldSince = 0;
function emit(line) {
  if (held === null) {
    emitNow(line);
    return;
  }
  held.push(line);
  heldBytes += line.length;
  if (held.length === 1) {
    heldSince = Date.now();
  } else if (heldBytes > kHoldBytes || Date.now() - heldSince > kHoldMs) {
    flushHeld();
  }
}
function flushHeld() {
  if (held === null || held.length === 0) return;
  const lines = held.length === 1 ? held[0] : held.join('');
  held.length = 0;
  heldBytes = 0;
  emitNow(lines);
}
function emitNow(line) {
  if (streamOut) {
    process.stdout.write(line);
    return;
  }
  let buf = null;
  let off = 0;
  for (;;) {
    let n;
    try {
      n = buf === null ? fs.writeSync(1, line) : fs.writeSync(1, buf, off);
    } catch (err) {
      if (err && err.code === 'EINTR') continue;
      if (!err || err.code !== 'EAGAIN') throw err;
      streamOut = true;
      process.stdout.write(buf === null ? line : buf.subarray(off));
      return;
    }
    if (buf === null) {
      // A whole line is the rule; the byte count is only needed after a short write.
      if (n >= line.length && n === Buffer.byteLength(line)) return;
      buf = Buffer.from(line);
      off = n;
    } else {
      off += n;
    }
    if (off >= buf.length) return;
  }
}
const write = (msg) => emit(JSON.stringify(msg) + '\n');
// Diagnostics of the service, one line each, to standard error.
const diag = (...parts) =>
  process.stderr.write(parts.map((p) => (typeof p === 'string' ? p : safeText(p))).join(' ') + '\n');

function safeText(v) {
  try {
    return JSON.stringify(v) ?? String(v);
  } catch {
    return String(v);
  }
}

const opCode = (err) =>
  err && typeof err.code === 'string' && /^[a-z][a-z0-9_]*$/.test(err.code) ? err.code : 'service_failed';
const errText = (err) => (err && typeof err.message === 'string' && err.message !== '' ? err.message : String(err));

let booted = false;
const handlers = new Map(); // op name -> function(args, ctx)
const calls = new Map(); // call id -> its CallContext, for a call answered later
const powerCalls = new Map(); // power call id -> {resolve, reject, onEvent}
let nextPower = 1;

// Ends a call: false when it had ended already (cancelled meanwhile: the
// core no longer waits). held: the call is in the calls table.
let endCall;

function result(ctx, id, held, fields) {
  if (!endCall(ctx)) return;
  if (held) calls.delete(id);
  write(fields);
}

function boot(msg) {
  const declared = new Set((Array.isArray(msg.ops) ? msg.ops : []).map((o) => o && o.name));
  const powers = Object.freeze(Array.isArray(msg.powers) ? msg.powers.slice() : []);
  const service = Object.freeze({
    id: String(msg.serviceId ?? ''),
    name: String(msg.serviceName ?? ''),
    powers,
    op(name, fn) {
      if (typeof name !== 'string' || !declared.has(name)) throw new Error(`op "${name}" is not declared`);
      if (typeof fn !== 'function') throw new TypeError(`op "${name}" needs a function`);
      handlers.set(name, fn);
    },
    power(power, method, args, options = {}) {
      return new Promise((resolve, reject) => {
        const id = `p${nextPower++}`;
        const signal = options.signal;
        if (signal && signal.aborted) return reject(codedError('cancelled', 'The power call was stopped.'));
        powerCalls.set(id, { resolve, reject, onEvent: options.onEvent });
        const call = { type: 'power_call', id, power: String(power), method: String(method ?? '') };
        if (args !== undefined) call.args = args;
        write(call);
        if (signal) {
          signal.addEventListener(
            'abort',
            () => {
              if (!powerCalls.delete(id)) return;
              write({ type: 'power_cancel', id });
              reject(codedError('cancelled', 'The power call was stopped.'));
            },
            { once: true },
          );
        }
      });
    },
    log: (...parts) => diag(`[${msg.serviceName}]`, ...parts),
  });
  const logTo = (level) => (...parts) => diag(`[${msg.serviceName}] ${level}:`, ...parts);
  const globals = {
    service,
    console: Object.freeze({
      log: logTo('log'),
      info: logTo('info'),
      warn: logTo('warn'),
      error: logTo('error'),
      debug: logTo('debug'),
    }),
    setTimeout,
    clearTimeout,
    setInterval,
    clearInterval,
    setImmediate,
    clearImmediate,
    queueMicrotask,
    structuredClone,
    TextEncoder,
    TextDecoder,
    URL,
    URLSearchParams,
    AbortController,
    AbortSignal,
    atob,
    btoa,
  };
  const context = vm.createContext(globals, {
    name: `service ${msg.serviceName}`,
    codeGeneration: { strings: false, wasm: false },
  });
  vm.runInContext('delete globalThis.eval;', context);
  const script = new vm.Script(String(msg.code ?? ''), { filename: `${msg.serviceName || 'service'}.js` });
  script.runInContext(context, { displayErrors: false });
}

function codedError(code, message) {
  const err = new Error(message);
  err.code = code;
  return err;
}

// What an op gets besides its arguments, and the call's own state while it
// is in flight; its methods are shared. An op that answers at once is never
// put in the calls table: no cancel can come before its answer.
class CallContext {
  #id;
  #open = true;
  #controller = null;
  #cancelled = false;
  static {
    endCall = (ctx) => {
      if (!ctx.#open) return false;
      ctx.#open = false;
      return true;
    };
  }
  constructor(id, caller) {
    this.caller = caller;
    this.#id = id;
  }
  // Made when the op first asks: most ops never do, and an AbortController
  // costs more than the rest of a small call.
  get signal() {
    if (this.#controller === null) {
      this.#controller = new AbortController();
      if (this.#cancelled) this.#controller.abort();
    }
    return this.#controller.signal;
  }
  progress(data) {
    if (!this.#open) return;
    write({ type: 'progress', id: this.#id, data: data === undefined ? null : data });
  }
  cancel() {
    this.#cancelled = true;
    if (this.#controller !== null) this.#controller.abort();
  }
}

// A result line is written by hand in the protocol's key order (type, id,
// ok, value): the value is the only part that needs the serializer.
function answer(ctx, id, held, value) {
  let text;
  try {
    text = value === undefined ? undefined : JSON.stringify(value);
  } catch (err) {
    result(ctx, id, held, { type: 'result', code: 'service_failed', id, message: `The op's value is no JSON: ${errText(err)}` });
    return;
  }
  if (!endCall(ctx)) return;
  if (held) calls.delete(id);
  const head = '{"type":"result","id":' + JSON.stringify(id) + ',"ok":true';
  emit(text === undefined ? head + '}\n' : head + ',"value":' + text + '}\n');
}

function refuse(ctx, id, held, err) {
  result(ctx, id, held, { type: 'result', code: opCode(err), id, message: errText(err) });
}

function invoke(msg) {
  const id = typeof msg.id === 'string' ? msg.id : String(msg.id ?? '');
  const fn = handlers.get(msg.op);
  if (!fn) {
    write({ type: 'result', code: 'unknown_op', id, message: `This service does not provide ${msg.op}.` });
    return;
  }
  const caller = msg.caller && typeof msg.caller === 'object' ? msg.caller : {};
  const ctx = new CallContext(id, caller);
  // An op that answers at once is answered at once; a promise when it settles.
  let value;
  try {
    value = fn(msg.args == null ? {} : msg.args, ctx);
  } catch (err) {
    refuse(ctx, id, false, err);
    return;
  }
  if (value !== null && (typeof value === 'object' || typeof value === 'function') && typeof value.then === 'function') {
    calls.set(id, ctx);
    Promise.resolve(value).then(
      (v) => answer(ctx, id, true, v),
      (err) => refuse(ctx, id, true, err),
    );
  } else {
    answer(ctx, id, false, value);
  }
}

function handle(line) {
  let msg;
  try {
    msg = JSON.parse(line);
  } catch {
    if (!booted) {
      booted = true;
      write({ type: 'boot_error', message: 'the boot line is no JSON' });
    }
    return;
  }
  if (!msg || typeof msg !== 'object') return;
  if (!booted) {
    booted = true;
    if (msg.type !== 'boot') {
      write({ type: 'boot_error', message: 'the first line is no boot message' });
      return;
    }
    try {
      boot(msg);
    } catch (err) {
      write({ type: 'boot_error', message: String(err && err.name ? `${err.name}: ${err.message}` : err) });
      return;
    }
    write({ type: 'ready' });
    return;
  }
  switch (msg.type) {
    case 'invoke':
      invoke(msg);
      break;
    case 'cancel': {
      const ctx = calls.get(msg.id);
      if (ctx) {
        calls.delete(msg.id);
        endCall(ctx);
        ctx.cancel();
      }
      break;
    }
    case 'power_reply': {
      const p = powerCalls.get(msg.id);
      if (!p) break;
      powerCalls.delete(msg.id);
      if (msg.ok === true) p.resolve(msg.value === undefined ? null : msg.value);
      else p.reject(codedError(typeof msg.code === 'string' ? msg.code : 'unavailable', msg.message || msg.code || 'unavailable'));
      break;
    }
    case 'power_event': {
      const p = powerCalls.get(msg.id);
      if (p && typeof p.onEvent === 'function') {
        try {
          p.onEvent(msg.stream, msg.data);
        } catch (err) {
          diag(`[${'service'}] power event handler failed:`, errText(err));
        }
      }
      break;
    }
    default:
      break; // not for us
  }
}

// Lines of standard input; the pieces of a line that spans chunks are kept
// until it ends, so a long line costs one join.
const pending = [];
const holding = [];
process.stdin.on('data', (chunk) => {
  held = holding;
  try {
    let start = 0;
    for (;;) {
      const nl = chunk.indexOf(10, start);
      if (nl < 0) break;
      let line;
      if (pending.length === 0) {
        line = chunk.toString('utf8', start, nl);
      } else {
        pending.push(chunk.subarray(start, nl));
        line = Buffer.concat(pending).toString('utf8');
        pending.length = 0;
      }
      start = nl + 1;
      if (line.length > 0) handle(line);
    }
    if (start < chunk.length) pending.push(chunk.subarray(start));
  } finally {
    flushHeld();
    held = null;
  }
});
process.stdin.on('end', () => process.exit(0));
