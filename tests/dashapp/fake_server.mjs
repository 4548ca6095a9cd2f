// A small stand-in for the dashboard's server: the page shell, the carried
// application's files and the interface under /api/app/, answered from
// recorded JSON (fixtures/) and a little state, so that the application can
// be driven in a browser without the program. Every call is recorded, with
// whether it carried the page token.
import { createServer } from "node:http";
import { EventEmitter } from "node:events";
import { createHash } from "node:crypto";
import { readFileSync, existsSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const fixture = (name) => JSON.parse(readFileSync(join(here, "fixtures", name), "utf8"));

export const TOKEN = "tTOKENtTOKENtTOKENtTOKENtTOKENtTOKENtTOKEN0";
export const PHRASE = "R HRINYKUJCK";

const PAGE =
  /^\/(roots\/[^/]+\/(files|document|new)|recent|new|needs-you|panel|recent\/[^/]+\/versions|trusted\/[^/]+\/files|synced\/[^/]+\/history|settings(\/(general|ai|files|folders|programs|apps|updates|advanced|sync))?|settings\/(folders|programs)\/[^/]+)?$/;

const TYPES = { ".js": "text/javascript; charset=utf-8", ".css": "text/css; charset=utf-8", ".woff2": "font/woff2", ".svg": "image/svg+xml" };
const etagOf = (text) => createHash("sha256").update(text).digest("hex").slice(0, 16);

export function startFake(carried) {
  const appDir = join(carried, "local-app");
  const manifest = JSON.parse(readFileSync(join(appDir, "manifest.json"), "utf8"));
  const state = {
    snapshot: fixture("snapshot.json"),
    menu: fixture("menu.json"),
    templates: fixture("templates.json"),
    conflicts: [],
    calls: [],
    actions: [],
    uploads: [],
    streams: new Set(),
    eventConnections: 0,
    // The document's versions, newest first, and its current text.
    versions: [],
    current: "<!doctype html><html><body><p>current text</p></body></html>",
    pinned: new Set(),
    copies: [],
    // Folder contents: folder id -> Map(relative path -> {kind, bytes})
    files: new Map([
      ["t-docs", new Map([["notes.html", { kind: "document", bytes: "<p>n</p>" }], ["photo.png", { kind: "file", bytes: "png" }], ["letters", { kind: "folder" }], ["letters/may.html", { kind: "document", bytes: "<p>may</p>" }]])],
      ["s-sites", new Map([["index.html", { kind: "document", bytes: "<p>i</p>" }]])],
    ]),
  };
  for (let i = 1; i <= 51; i++) {
    const at = new Date(Date.UTC(2026, 11, 1, 8, 0, 0) + i * 3600000).toISOString();
    state.versions.unshift({ id: `v${String(i).padStart(3, "0")}`, createdAt: at, size: 100 + i, kind: "saved", restorable: true, text: `<p>version ${i}</p><b>bold</b><script>window.__ran = ${i}</script>` });
  }

  // "action" (type), "events" (connection count) and "call" (any request
  // of the interface) as they happen.
  const seen = new EventEmitter();
  const waitFor = (name, ok, ms) =>
    new Promise((resolve, reject) => {
      if (ok()) return resolve();
      const timer = setTimeout(() => {
        seen.off(name, check);
        reject(new Error(`fake: no ${name} within ${ms} ms`));
      }, ms);
      const check = () => {
        if (!ok()) return;
        clearTimeout(timer);
        seen.off(name, check);
        resolve();
      };
      seen.on(name, check);
    });

  const publish = () => {
    state.snapshot.rev += 1;
    const ev = JSON.stringify({ type: "snapshot", rev: state.snapshot.rev, snapshot: state.snapshot });
    for (const res of state.streams) res.write(`event: snapshot\ndata: ${ev}\n\n`);
  };

  const send = (res, status, value, headers = {}) => {
    res.writeHead(status, { "Content-Type": "application/json; charset=utf-8", "Cache-Control": "no-store", ...headers });
    res.end(JSON.stringify(value) + "\n");
  };
  const refuse = (res, status, reason, error) => send(res, status, { error: error || { 400: "Bad Request", 404: "Not Found", 405: "Method Not Allowed" }[status], reason });
  const body = (req) =>
    new Promise((resolve) => {
      const chunks = [];
      req.on("data", (c) => chunks.push(c));
      req.on("end", () => resolve(Buffer.concat(chunks)));
    });

  function shell(res, tabLoad) {
    const css = manifest.entry.css.map((c) => `<link rel="stylesheet" href="/${c}">`).join("");
    const meta = tabLoad ? `<meta name="workspace-token" content="${TOKEN}">` : "";
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store" });
    res.end(
      `<!doctype html><html><head><meta charset="utf-8">${meta}<meta name="workspace-product" content="Fernwick"><title>Fernwick Dashboard</title>${css}</head>` +
        `<body><div id="workspace-root"></div><script type="module" src="/${manifest.entry.javascript}"></script></body></html>`,
    );
  }

  async function action(req, res) {
    const a = JSON.parse((await body(req)).toString("utf8"));
    state.actions.push(a);
    seen.emit("action");
    const args = a.args || {};
    switch (a.type) {
      case "waiting.markSeen":
        for (const w of state.snapshot.waiting) if (args.ids.includes(w.id)) w.seen = true;
        publish();
        return send(res, 200, { snapshot: state.snapshot });
      case "request.answer": {
        const r = state.snapshot.requests.find((x) => x.id === args.id);
        if (!r || r.revision !== args.revision) return send(res, 409, { refusal: { code: "request-changed", text: "That question changed. Look at it again." } });
        if (args.answer === "allow" && r.typed && args.text !== PHRASE)
          return send(res, 409, { refusal: { code: "bad-arguments", field: "text", text: "Something was missing from that request. Try again." } });
        state.snapshot.requests = state.snapshot.requests.filter((x) => x.id !== r.id);
        state.snapshot.waiting = state.snapshot.waiting.filter((w) => w.subjectID !== r.id);
        publish();
        return send(res, 200, { snapshot: state.snapshot });
      }
      case "host.setPort":
        if (!(args.port >= 1024 && args.port <= 65535))
          return send(res, 409, { refusal: { code: "port-invalid", field: "port", text: "Enter a port number between 1024 and 65535." } });
        if (!args.confirmed)
          return send(res, 409, {
            refusal: { code: "restart-stops-work", field: "port", text: "Changing the port restarts Fernwick and stops any running AI edit, program or sync. Wait a moment, or choose Restart anyway." },
          });
        return send(res, 200, { snapshot: state.snapshot });
      case "update.start":
        return send(res, 202, { pending: true, text: "Confirm the update in the Fernwick window.", snapshot: state.snapshot });
      default:
        return send(res, 200, { snapshot: state.snapshot });
    }
  }

  async function documents(req, res, url) {
    const rest = url.pathname.slice("/api/app/documents/".length).split("/").map(decodeURIComponent);
    const [id, what, name, verb] = rest;
    if (id !== "d0a1b2c3d4e5f6a7") return refuse(res, 404, "missing");
    if (what === "current") {
      res.writeHead(200, { "Content-Type": "text/plain; charset=utf-8", "Content-Security-Policy": "sandbox" });
      return res.end(state.current);
    }
    if (what !== "versions") return refuse(res, 404, "missing");
    if (!name) {
      const before = url.searchParams.get("before");
      let from = 0;
      if (before) from = state.versions.findIndex((v) => v.id === before) + 1;
      const page = state.versions.slice(from, from + 51);
      const items = page.slice(0, 50).map((v) => ({ id: v.id, createdAt: v.createdAt, size: v.size, kind: v.kind, ...(state.pinned.has(v.id) ? { pinned: true } : {}), restorable: true }));
      return send(res, 200, { items, next: page.length === 51 ? items[49].id : null, etag: etagOf(state.current) });
    }
    const v = state.versions.find((x) => x.id === name);
    if (!v) return refuse(res, 404, "missing");
    if (!verb) {
      res.writeHead(200, { "Content-Type": "text/plain; charset=utf-8", "Content-Security-Policy": "sandbox" });
      return res.end(v.text);
    }
    if (req.method !== "POST") return refuse(res, 405, "unsupported");
    if (verb === "restore") {
      const match = (req.headers["if-match"] || "").trim();
      const refusal = (status, code, text) => send(res, status, { refusal: { code, field: "", text } });
      if (!match) return refusal(428, "etag-required", "This restore didn't include which version of the HTML file you saw, so Fernwick didn't restore it. Try again.");
      if (match !== "*" && match !== etagOf(state.current)) return refusal(412, "stale", "This HTML file changed since you looked, so Fernwick didn't restore it.");
      state.current = v.text;
      return send(res, 200, { etag: etagOf(state.current) });
    }
    const b = JSON.parse((await body(req)).toString("utf8") || "null");
    if (verb === "pin") {
      if (typeof b?.pinned !== "boolean") return refuse(res, 400, "bad-arguments", "That pin request wasn't understood.");
      if (b.pinned) state.pinned.add(v.id);
      else state.pinned.delete(v.id);
      return send(res, 200, { ok: true, pinned: b.pinned });
    }
    if (verb === "copy") {
      const n = b?.name || "";
      if (!/\.(html|fernwick)$/i.test(n) || n.startsWith(".") || /[/\\:]/.test(n)) return refuse(res, 400, "bad-name", "That file name can't be used.");
      if (state.copies.includes(n) || n === "notes.html") return refuse(res, 409, "conflict", "A file with that name already exists.");
      state.copies.push(n);
      return send(res, 200, { ok: true, name: n });
    }
    return refuse(res, 404, "missing");
  }

  async function folders(req, res, url) {
    const [id, verb] = url.pathname.slice("/api/app/folders/".length).split("/").map(decodeURIComponent);
    const tree = state.files.get(id);
    const folder = state.snapshot.folders.find((f) => f.id === id);
    if (verb === "history") return refuse(res, 404, "missing");
    if (!tree || !folder) return refuse(res, 404, "missing");
    const openOf = (path) =>
      folder.served ? folder.url + path.split("/").map(encodeURIComponent).join("/") : `/api/app/folders/${encodeURIComponent(id)}/open?path=${encodeURIComponent(path)}`;
    const item = (path, f) => ({
      name: path.split("/").pop(),
      path,
      kind: f.kind,
      size: f.kind === "folder" ? 0 : Buffer.byteLength(f.bytes),
      modified: "2026-12-18T10:00:00Z",
      open: f.kind === "document" ? openOf(path) : "",
    });
    if (verb === "list") {
      const parent = (url.searchParams.get("parent") || "").replace(/^\/|\/$/g, "");
      if (parent.split("/").includes("..")) return refuse(res, 404, "missing");
      const items = [...tree.entries()]
        .filter(([p]) => (parent ? p.startsWith(parent + "/") && !p.slice(parent.length + 1).includes("/") : !p.includes("/")))
        .sort(([a], [b]) => (a < b ? -1 : 1))
        .map(([p, f]) => item(p, f));
      return send(res, 200, { items, capabilities: { write: false } });
    }
    if (verb === "upload") {
      if (req.method !== "POST") return refuse(res, 405, "unsupported");
      const form = await new Request("http://x/", { method: "POST", headers: { "content-type": req.headers["content-type"] }, body: await body(req) }).formData();
      const parent = url.searchParams.get("parent") || "";
      const uploaded = [];
      for (const f of form.getAll("files")) {
        let name = f.name;
        const dot = name.lastIndexOf(".");
        for (let n = 2; tree.has((parent ? parent + "/" : "") + name); n++) name = dot < 0 ? `${f.name}-${n}` : `${f.name.slice(0, dot)}-${n}${f.name.slice(dot)}`;
        const path = (parent ? parent + "/" : "") + name;
        const bytes = Buffer.from(await f.arrayBuffer()).toString("utf8");
        const kind = /\.(html|fernwick)$/i.test(name) ? "document" : "file";
        tree.set(path, { kind, bytes });
        state.uploads.push({ folder: id, path, bytes });
        uploaded.push(item(path, tree.get(path)));
      }
      return send(res, 200, { uploaded });
    }
    if (verb === "open") {
      const path = url.searchParams.get("path");
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      return res.end(`<!doctype html><title>opened</title><p id="opened">${tree.has(path) ? "opened " + path.replace(/[<&]/g, "") : "missing"}</p>`);
    }
    return refuse(res, 404, "missing");
  }

  async function handle(req, res) {
    const url = new URL(req.url, "http://fake");
    const path = url.pathname;
    if (path.startsWith("/api/")) {
      const tabLoad = path.endsWith("/open") && req.headers["sec-fetch-dest"] === "document";
      state.calls.push({ method: req.method, path: path + url.search, token: req.headers["x-workspace-token"] === TOKEN || tabLoad });
      seen.emit("call");
      if (req.headers["x-workspace-token"] !== TOKEN && !tabLoad) return refuse(res, 403, "forbidden", "Forbidden");
      if (path === "/api/app/events") {
        if (state.forbidEvents) return refuse(res, 403, "forbidden", "Forbidden");
        state.eventConnections++;
        seen.emit("events");
        res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-store" });
        res.write(`event: snapshot\ndata: ${JSON.stringify({ type: "snapshot", rev: state.snapshot.rev, snapshot: state.snapshot })}\n\n`);
        state.streams.add(res);
        req.on("close", () => state.streams.delete(res));
        return;
      }
      if (path === "/api/app/actions") return req.method === "POST" ? action(req, res) : refuse(res, 405, "unsupported");
      if (path === "/api/app/menu") return send(res, 200, state.menu);
      if (path === "/api/app/snapshot") return send(res, 200, state.snapshot);
      if (path === "/api/app/templates") return send(res, 200, state.templates);
      if (path === "/api/app/conflicts") return send(res, 200, { conflicts: state.conflicts });
      if (path.startsWith("/api/app/documents/")) return documents(req, res, url);
      if (path.startsWith("/api/app/folders/")) return folders(req, res, url);
      return refuse(res, 404, "missing");
    }
    if (PAGE.test(path)) return shell(res, req.headers["sec-fetch-dest"] !== "iframe");
    const thumb = /^\/templates\/([a-z0-9-]+)\.svg$/.exec(path);
    const file = thumb ? join(carried, "document-templates/thumbnails", thumb[1] + ".svg") : join(appDir, path);
    if ((thumb || manifest.assets.some((a) => "/" + a.path === path)) && existsSync(file)) {
      res.writeHead(200, { "Content-Type": TYPES[path.slice(path.lastIndexOf("."))] || "application/octet-stream" });
      return res.end(readFileSync(file));
    }
    return refuse(res, 404, "missing");
  }

  const server = createServer((req, res) => {
    handle(req, res).catch((e) => {
      res.writeHead(500);
      res.end(String(e));
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => {
      const url = `http://127.0.0.1:${server.address().port}`;
      resolve({
        url,
        state,
        publish,
        // Resolves once count actions of that type have come (already or later).
        waitAction: (type, count = 1, ms = 20000) => waitFor("action", () => state.actions.filter((a) => a.type === type).length >= count, ms),
        // Resolves once a request of the interface from the n-th on passes ok
        // (its answer is made in the same turn, before the waiter resumes).
        waitCall: (n, ok, ms = 20000) => waitFor("call", () => state.calls.slice(n).some(ok), ms),
        // Resolves once the event stream has been opened more than n times.
        waitEventConnections: (n, ms = 20000) => waitFor("events", () => state.eventConnections > n, ms),
        // Ends every open event stream (the app must come back by itself).
        dropStreams() {
          for (const res of state.streams) res.destroy();
          state.streams.clear();
        },
        close: () =>
          new Promise((r) => {
            for (const res of state.streams) res.destroy();
            server.close(r);
          }),
      });
    }),
  );
}
