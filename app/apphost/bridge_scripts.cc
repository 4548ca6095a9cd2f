#include "app/apphost/bridge_scripts.h"

#include "app/shellrules/document_rules.h"

namespace fernwick::apphost {

namespace {

QString Literal(const QString& text) {
  return QString::fromStdString(app::shellrules::SafariNavigation::jsonStringLiteral(text.toStdString()));
}

// Placeholders: %1 call event, %2 reply event.
constexpr char kPage[] = R"js((function () {
  if (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.wisp) return;
  const CALL = %1, REPLY = %2;
  const top = window === window.top;
  const doc = document, stringify = JSON.stringify, parse = JSON.parse, assign = Object.assign;
  const isArray = Array.isArray, getPrototypeOf = Object.getPrototypeOf, values = Object.values, keys = Object.keys;
  const send = window.fetch, win = window, Bytes = Blob, test = RegExp.prototype.test, join = Array.prototype.join;
  const ESCAPED = /[\u0000-\u001f"\\\ud800-\udfff]/;
  // Args whose JSON text is longer go to the core by a post of their own,
  // under a ticket the window asks the core for, not by the web channel.
  const LARGE = 262144;
  const waiting = new Map(), uploads = new Map();
  const stamp = Math.random().toString(36).slice(2);
  let n = 0;
  // Whether v is a JSON value as it stands: no number that is not finite,
  // no date, map or other object of its own kind.
  function plain(v, depth) {
    if (depth > 512) return false;
    if (v === null || typeof v === "string" || typeof v === "boolean") return true;
    if (typeof v === "number") return isFinite(v);
    if (typeof v !== "object") return false;
    if (isArray(v)) return v.every(function (x) { return plain(x, depth + 1); });
    const proto = getPrototypeOf(v);
    if (proto !== Object.prototype && proto !== null) return false;
    return values(v).every(function (x) { return plain(x, depth + 1); });
  }
  // Plain args laid out for their JSON text: each member's head, and its
  // value's text, or for a text member the text itself (escaped later, if
  // it needs it); length: how long the JSON text is at least.
  function layout(args) {
    const members = [];
    let length = 2, comma = "";
    for (const k of keys(args)) {
      const v = args[k], head = comma + stringify(k) + ":";
      comma = ",";
      if (typeof v === "string") {
        members.push({ head: head, raw: v });
        length += head.length + v.length + 2;
      } else {
        const t = stringify(v);
        members.push({ head: head, text: t });
        length += head.length + t.length;
      }
    }
    return { members: members, length: length };
  }
  // The JSON text of laid-out args as pieces: a text with nothing to escape
  // is a piece as it stands, not copied into one long text.
  function pieces(l) {
    const out = ["{"];
    for (const m of l.members) {
      if (m.text !== undefined) out.push(m.head + m.text);
      else if (!test.call(ESCAPED, m.raw)) out.push(m.head + '"', m.raw, '"');
      else out.push(m.head + stringify(m.raw));
    }
    out.push("}");
    return out;
  }
  function post(message) {
    if (!top) return Promise.resolve({ ok: false, code: "permission_denied" });
    let text = "null", bad = false, big = null;
    try {
      let m = message;
      if (m && typeof m === "object" && !isArray(m) && m.args !== null && typeof m.args === "object") {
        if (!plain(m.args, 0)) {
          m = assign({}, m);
          delete m.args;
          bad = true;
        } else {
          const a = layout(m.args);
          if (a.length > LARGE) {
            m = assign({}, m);
            delete m.args;
            big = a;
          }
        }
      }
      const t = stringify(m);
      if (typeof t === "string") text = t;
    } catch (e) {
      text = "null";
      big = null;
    }
    const token = stamp + "." + (++n);
    return new Promise(function (resolve) {
      waiting.set(token, resolve);
      // The flag, the token and the message as they stand: the text is
      // not encoded a second time, nor taken apart on the way. Large args
      // stay here: the message goes without them ("2", their length first).
      if (big === null) {
        doc.dispatchEvent(new CustomEvent(CALL, { detail: (bad ? "1" : "0") + token + " " + text }));
        return;
      }
      // The ticket is asked for first; the bytes are made ready meanwhile.
      const u = { head: text, args: null, body: null };
      uploads.set(token, u);
      doc.dispatchEvent(new CustomEvent(CALL, { detail: "2" + token + " " + big.length + " " + text }));
      try {
        u.args = pieces(big);
        u.body = new Bytes(u.args);
      } catch (e) {
        u.args = null;
      }
    });
  }
  function ended(token, code, message) {
    const text = typeof message === "string" ? message : "";
    doc.dispatchEvent(new CustomEvent(CALL, { detail: "3" + token + " " + code + " " + text }));
  }
  // The window's answer to large args: "!" with the address and ticket to
  // post them to, or "~": send the whole message by the channel after all.
  function upload(d) {
    const words = d.slice(1).split(" ");
    const token = words[0], u = uploads.get(token);
    if (!u) return;
    uploads.delete(token);
    if (!u.args) return ended(token, "io_error");
    if (d[0] === "~") {
      const text = u.head.slice(0, -1) + (u.head === "{}" ? "" : ",") + '"args":' + join.call(u.args, "") + "}";
      doc.dispatchEvent(new CustomEvent(CALL, { detail: "0" + token + " " + text }));
      return;
    }
    // Only to a path of the page's own address.
    if (!words[1] || words[1][0] !== "/" || words[1][1] === "/") return ended(token, "io_error");
    let sent;
    try {
      sent = send.call(win, words[1], {
        method: "POST", body: u.body, cache: "no-store", credentials: "same-origin", redirect: "error",
        headers: { "Content-Type": "application/json", "X-Wisp-Upload": words[2] || "" }
      });
    } catch (e) {
      return ended(token, "io_error");
    }
    // Done: the reply comes from the window. Refused: the core's code.
    sent.then(function (r) {
      if (r.ok) return;
      return r.json().then(function (j) { ended(token, j && typeof j.code === "string" ? j.code : "io_error", j && j.message); },
                           function () { ended(token, "io_error"); });
    }, function () { ended(token, "io_error"); });
  }
  // A reply: the token, a space, the answer's JSON text.
  doc.addEventListener(REPLY, function (e) {
    const d = e.detail;
    if (typeof d !== "string") return;
    if (d[0] === "!" || d[0] === "~") return upload(d);
    const space = d.indexOf(" ");
    const t = space > 0 ? d.slice(0, space) : "";
    const resolve = waiting.get(t);
    if (!resolve) return;
    waiting.delete(t);
    uploads.delete(t);  // its bytes, if it ended before their post
    try { resolve(parse(d.slice(space + 1))); } catch (x) { resolve({ ok: false, code: "io_error" }); }
  });
  const wisp = Object.freeze({ postMessage: post });
  Object.defineProperty(window, "webkit", {
    value: Object.freeze({ messageHandlers: Object.freeze({ wisp: wisp }) }),
    writable: false, configurable: false, enumerable: false
  });
})();)js";

// Placeholders: %1 qwebchannel.js, %2 call event, %3 reply event, %4 flush
// event.
constexpr char kRelay[] = R"js((function () {
  if (window.__wispRelay) return;
  window.__wispRelay = true;
  %1
  const CALL = %2, REPLY = %3, FLUSHED = %4, MAX_WAITING = 64;
  let bridge = null;
  const waiting = [];
  function say(token, text) {
    document.dispatchEvent(new CustomEvent(REPLY, { detail: token + " " + text }));
  }
  function answer(token, reply) { say(token, JSON.stringify(reply)); }
  // The message goes over the channel as the value it reads as (null when
  // it reads as none), not as text: the channel's own JSON then holds the
  // page's texts as they are, not a text of them escaped once more.
  function post(b, c) {
    if (c.k === "3") {
      const space = c.m.indexOf(" ");
      return b.uploadEnded(c.t, space < 0 ? c.m : c.m.slice(0, space), space < 0 ? "" : c.m.slice(space + 1));
    }
    let m = null;
    try { m = JSON.parse(c.m); } catch (x) { m = null; }
    if (c.k === "2") return b.ask(c.t, location.href, m, c.n);
    b.post(c.t, location.href, m, c.k === "1");
  }
  // A call: "0" or "1" (args left off as no JSON value), the token, a
  // space, the message's JSON text; "2", the token, the length of its args
  // and the message without them (large args, posted by the page); "3",
  // the token, the code its post was refused with and the core's text.
  document.addEventListener(CALL, function (e) {
    const d = e.detail;
    if (typeof d !== "string" || "0123".indexOf(d[0]) < 0 || d.length < 2) return;
    let space = d.indexOf(" ");
    if (space < 2) return;
    const c = { k: d[0], t: d.slice(1, space), m: d.slice(space + 1), n: 0 };
    if (c.k === "2") {
      space = c.m.indexOf(" ");
      c.n = Number(c.m.slice(0, space));
      c.m = c.m.slice(space + 1);
      if (space < 1 || !(c.n >= 0)) return;
    }
    if (bridge) return post(bridge, c);
    if (waiting.length >= MAX_WAITING) return answer(c.t, { ok: false, code: "busy" });
    waiting.push(c);
  }, true);
  const flushes = [];
  document.addEventListener(FLUSHED, function (e) {
    let f;
    try { f = JSON.parse(e.detail); } catch (x) { return; }
    if (!f || typeof f.t !== "string") return;
    if (bridge) return bridge.flushed(f.t, f.ok === true);
    if (flushes.length < MAX_WAITING) flushes.push(f);
  }, true);
  new QWebChannel(qt.webChannelTransport, function (channel) {
    const b = channel.objects.wisp;
    b.replied.connect(say);
    b.ticketed.connect(function (token, url, ticket) {
      document.dispatchEvent(new CustomEvent(REPLY, { detail: (url ? "!" : "~") + token + " " + url + " " + ticket }));
    });
    b.committed(location.href);
    bridge = b;
    for (const c of waiting.splice(0)) post(b, c);
    for (const f of flushes.splice(0)) b.flushed(f.t, f.ok === true);
  });
  window.addEventListener("pageshow", function (e) {
    if (e.persisted && bridge) bridge.committed(location.href);
  });
})();)js";

// Placeholders: %1 flush event, %2 token. True without the runtime's save
// object or its flush function; else whether its flush ended normally.
constexpr char kFlush[] = R"js((function () {
  const FLUSHED = %1, T = %2;
  function say(ok) {
    document.dispatchEvent(new CustomEvent(FLUSHED, { detail: JSON.stringify({ t: T, ok: ok }) }));
  }
  try {
    const w = window.wisp, s = w && w.save;
    if (!s || typeof s.flush !== "function") return say(true);
    Promise.resolve().then(function () { return s.flush({ timeoutMs: 4000 }); })
      .then(function () { say(true); }, function () { say(false); });
  } catch (e) {
    say(false);
  }
})();)js";

}  // namespace

QString FlushScript(const QString& flush_event, const QString& token) {
  return QString::fromLatin1(kFlush).arg(Literal(flush_event), Literal(token));
}

QString PageBridgeScript(const QString& call_event, const QString& reply_event) {
  return QString::fromLatin1(kPage).arg(Literal(call_event), Literal(reply_event));
}

QString RelayScript(const QString& channel_script, const QString& call_event, const QString& reply_event,
                    const QString& flush_event) {
  return QString::fromLatin1(kRelay).arg(channel_script, Literal(call_event), Literal(reply_event), Literal(flush_event));
}

}  // namespace fernwick::apphost
