// The event stream of snapshots, read through fetch (so that the page token
// can go in a header), reconnecting with back-off.

// Splits server-sent event text into events. Feed it chunks of text; it
// calls onEvent({event, data}) for each complete event and ignores
// comments. Lines may end in "\n", "\r\n" or "\r".
export function createEventParser(onEvent) {
  let buffer = "";
  let event = "";
  let data = [];
  const dispatch = () => {
    if (data.length) onEvent({ event: event || "message", data: data.join("\n") });
    event = "";
    data = [];
  };
  const line = (l) => {
    if (l === "") return dispatch();
    if (l.startsWith(":")) return;
    const colon = l.indexOf(":");
    const field = colon < 0 ? l : l.slice(0, colon);
    let value = colon < 0 ? "" : l.slice(colon + 1);
    if (value.startsWith(" ")) value = value.slice(1);
    if (field === "event") event = value;
    else if (field === "data") data.push(value);
  };
  return {
    push(text) {
      buffer += text;
      let start = 0;
      for (let i = 0; i < buffer.length; i++) {
        const c = buffer[i];
        if (c !== "\n" && c !== "\r") continue;
        // A "\r" at the very end may be the first half of "\r\n".
        if (c === "\r" && i === buffer.length - 1) break;
        line(buffer.slice(start, i));
        if (c === "\r" && buffer[i + 1] === "\n") i++;
        start = i + 1;
      }
      buffer = buffer.slice(start);
    },
  };
}

// The wait before reconnect attempt n (0 first): doubling from 500 ms to at
// most 10 s.
export function backoff(n) {
  return Math.min(10000, 500 * 2 ** Math.min(n, 5));
}

// Follows /api/app/events until stop() is called. onSnapshot gets every
// snapshot event ({type, rev, snapshot}) that is newer than the last one
// drawn; onState gets "open", "retrying", or "forbidden" when the core no
// longer knows this page (it restarted: the page must be loaded again).
// sleep(ms) gives a promise.
export function followEvents({ fetchFn, token, onSnapshot, onState = () => {}, sleep }) {
  let stopped = false;
  let controller = null;
  let lastRev = -1;
  let lastEpoch = null;
  const take = ({ event, data }) => {
    if (event !== "snapshot") return;
    let ev;
    try {
      ev = JSON.parse(data);
    } catch {
      return;
    }
    if (!ev || ev.type !== "snapshot" || !ev.snapshot) return;
    const epoch = ev.snapshot.epoch || null;
    // A restarted core begins its revisions again under a new epoch.
    if (epoch === lastEpoch && typeof ev.rev === "number" && ev.rev < lastRev) return;
    lastEpoch = epoch;
    lastRev = typeof ev.rev === "number" ? ev.rev : lastRev;
    onSnapshot(ev);
  };
  let forbidden = false;
  async function once() {
    forbidden = false;
    controller = typeof AbortController === "function" ? new AbortController() : null;
    const res = await fetchFn("/api/app/events", {
      headers: { "X-Workspace-Token": token, Accept: "text/event-stream" },
      credentials: "same-origin",
      cache: "no-store",
      signal: controller ? controller.signal : undefined,
    });
    if (res.status === 403) {
      // This page's token or session is no longer the core's (it restarted).
      forbidden = true;
      onState("forbidden");
      return false;
    }
    if (res.status !== 200 || !res.body) throw new Error("events: status " + res.status);
    onState("open");
    const parser = createEventParser(take);
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let got = false;
    for (;;) {
      const { value, done } = await reader.read();
      if (done) break;
      got = true;
      parser.push(decoder.decode(value, { stream: true }));
    }
    return got;
  }
  const done = (async () => {
    let failures = 0;
    while (!stopped) {
      try {
        const got = await once();
        if (got) failures = 0;
      } catch {
        // Fall through to the wait.
      }
      if (stopped) break;
      if (!forbidden) onState("retrying");
      await sleep(backoff(failures++));
    }
  })();
  return {
    stop() {
      stopped = true;
      if (controller) controller.abort();
    },
    done,
  };
}

// Whether snapshot b replaces a: a newer revision of the same run, or any
// revision of a new run.
export function isNewer(a, b) {
  if (!b) return false;
  if (!a) return true;
  if (a.epoch !== b.epoch) return true;
  return (b.rev || 0) > (a.rev || 0);
}
