// Posting a save body. A large body is handed to a small dedicated worker
// that sends it, so that turning the text into bytes for the request never
// holds up the page; a page whose policy allows no such worker, and every
// small body, posts from the page itself.
//
// A large body goes out as a blob of its text: the browser turns the text
// into UTF-8 once, into the blob, and its network side reads the request's
// bytes from there. Handed the text itself, fetch encodes it and copies the
// bytes into the request again on the sending thread, which for a page of a
// few MiB takes longer than the server takes to store it. The bytes are the
// same either way (a blob's text and a request's are both UTF-8, every lone
// surrogate U+FFFD).

// From this many characters on, a body goes through the worker.
export const WORKER_BODY_CHARS = 256 * 1024;
// How many bodies may wait in the worker at once (one in flight, one more
// when a forced save follows at once); more post from the page.
const WORKER_PENDING_MAX = 4;

const POSTER_SOURCE = `self.onmessage = async (e) => {
  const { id, url, headers, body } = e.data;
  let status = 0, json = {};
  try {
    const r = await fetch(url, { method: "POST", headers, body: new Blob([body]), credentials: "same-origin" });
    status = r.status;
    try { json = await r.json(); } catch {}
  } catch {}
  self.postMessage({ id, status, json });
};`;

// post(url, headers, body) -> {status, json}; status 0 for a network error.
export function createSavePoster(win) {
  let worker = null;
  let broken = typeof win.Worker !== "function" || typeof win.Blob !== "function";
  let nextId = 1;
  const waiting = new Map();

  function start() {
    if (worker || broken) return worker;
    try {
      const src = win.URL.createObjectURL(new win.Blob([POSTER_SOURCE], { type: "text/javascript" }));
      worker = new win.Worker(src);
      win.URL.revokeObjectURL(src);
    } catch {
      broken = true;
      return null;
    }
    worker.onmessage = (e) => {
      const m = e.data || {};
      const done = waiting.get(m.id);
      if (!done) return;
      waiting.delete(m.id);
      done({ status: typeof m.status === "number" ? m.status : 0, json: m.json && typeof m.json === "object" ? m.json : {} });
    };
    // A worker the page's policy refuses fails here: what waits is answered
    // as a network error (sent again from the page), and the page posts from
    // then on.
    worker.onerror = () => {
      broken = true;
      worker = null;
      for (const done of waiting.values()) done({ status: 0, json: {} });
      waiting.clear();
    };
    return worker;
  }

  async function fromPage(url, headers, body) {
    try {
      const sent = body.length >= WORKER_BODY_CHARS && typeof win.Blob === "function" ? new win.Blob([body]) : body;
      const r = await win.fetch(url, { method: "POST", headers, body: sent });
      let json = {};
      try {
        json = await r.json();
      } catch {}
      return { status: r.status, json };
    } catch {
      return { status: 0, json: {} };
    }
  }

  return function post(url, headers, body) {
    if (body.length < WORKER_BODY_CHARS || waiting.size >= WORKER_PENDING_MAX || !start()) return fromPage(url, headers, body);
    const id = nextId++;
    return new Promise((resolve) => {
      waiting.set(id, resolve);
      worker.postMessage({ id, url: new win.URL(url, win.location.href).href, headers, body });
    });
  };
}
