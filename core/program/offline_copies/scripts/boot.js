// Fernwick offline boot script: registers the offline worker for the whole
// origin and, on a page's first open in this browser, tells the host which
// files of other origins the page loaded so that it keeps copies of them.
// It stands aside for a page that runs its own service worker, and reloads
// a first open whose remote files failed once, when the worker can answer
// them from copies.
(() => {
  "use strict";
  const me = document.currentScript;
  if (me) me.remove();
  if (!("serviceWorker" in navigator)) return;

  const container = navigator.serviceWorker;
  const origin = location.origin;
  const workerURL = origin + "/_/offline/sw.js";
  const RESCUED = "wisp-offline-rescued";
  const pageFetch = window.fetch;
  const post = (path, body) =>
    pageFetch.call(window, origin + path, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
  const crossOrigin = (href) => {
    try {
      const u = new URL(href, location.href);
      if ((u.protocol === "http:" || u.protocol === "https:") && u.origin !== origin) return u.href;
    } catch {}
    return null;
  };

  const controlledAtStart = !!container.controller;
  const deadline = performance.now() + 10000;
  let stoodAside = false;
  let ownWorker = false;
  let touched = false;
  let loaded = false;
  const recorded = [];
  const failed = new Set();

  // The page's own registrations: another script means it runs its own worker.
  const register = container.register;
  container.register = function (script, options) {
    try {
      if (new URL(script, location.href).href !== workerURL) ownWorker = true;
    } catch {
      ownWorker = true;
    }
    return register.call(container, script, options);
  };

  // Recording of the first open's cross-origin GET requests by fetch and
  // XMLHttpRequest (resource timing does not tell their method).
  let recording = false;
  const xhr = XMLHttpRequest.prototype;
  const original = { fetch: window.fetch, open: xhr.open, setRequestHeader: xhr.setRequestHeader, send: xhr.send };
  const requests = new WeakMap();
  const record = (url) => {
    if (recording && url && recorded.length < 2000) recorded.push(url);
  };
  const ours = {
    fetch: function (input, init) {
      try {
        const isReq = typeof Request !== "undefined" && input instanceof Request;
        const method = ((init && init.method) || (isReq ? input.method : "GET")).toUpperCase();
        const credentials = (init && init.credentials) || (isReq ? input.credentials : "same-origin");
        const headers = new Headers((init && init.headers) || (isReq ? input.headers : undefined));
        if (method === "GET" && credentials !== "include" && !headers.has("authorization")) {
          record(crossOrigin(isReq ? input.url : String(input)));
        }
      } catch {}
      return original.fetch.apply(this, arguments);
    },
    open: function (method, url) {
      requests.set(this, { method: String(method).toUpperCase(), url: String(url), auth: false });
      return original.open.apply(this, arguments);
    },
    setRequestHeader: function (name) {
      const r = requests.get(this);
      if (r && String(name).toLowerCase() === "authorization") r.auth = true;
      return original.setRequestHeader.apply(this, arguments);
    },
    send: function () {
      const r = requests.get(this);
      if (r && r.method === "GET" && !r.auth && !this.withCredentials) record(crossOrigin(r.url));
      return original.send.apply(this, arguments);
    },
  };
  const endRecording = () => {
    if (!recording) return;
    recording = false;
    if (window.fetch === ours.fetch) window.fetch = original.fetch;
    for (const name of ["open", "setRequestHeader", "send"]) {
      if (xhr[name] === ours[name]) xhr[name] = original[name];
    }
  };
  if (!controlledAtStart) {
    try {
      performance.setResourceTimingBufferSize(2000);
    } catch {}
    recording = true;
    window.fetch = ours.fetch;
    xhr.open = ours.open;
    xhr.setRequestHeader = ours.setRequestHeader;
    xhr.send = ours.send;
    setTimeout(endRecording, 10000);
    container.addEventListener("controllerchange", endRecording);
  }

  const standAside = () => {
    stoodAside = true;
    endRecording();
  };
  const decide = async () => {
    if (ownWorker) return standAside();
    try {
      const reg = await container.getRegistration("/");
      if (ownWorker) return standAside();
      if (reg) {
        for (const w of [reg.installing, reg.waiting, reg.active]) {
          if (w && w.scriptURL !== workerURL) return standAside();
        }
      }
      await register.call(container, workerURL, { scope: "/" });
    } catch {}
  };

  const nominateFirstOpen = () => {
    if (stoodAside) return;
    const seen = new Set();
    const list = [];
    const add = (url, kind) => {
      if (!url || seen.has(url)) return;
      seen.add(url);
      list.push({ url, kind });
    };
    try {
      for (const e of performance.getEntriesByType("resource")) {
        if (["fetch", "xmlhttprequest", "beacon", "track"].includes(e.initiatorType)) continue;
        add(crossOrigin(e.name), e.initiatorType);
      }
    } catch {}
    for (const url of recorded) add(url, "fetch");
    if (list.length) post("/_/offline/nominate", list).catch(() => {});
  };

  // Rescue: a first open without network whose remote files failed reloads
  // once when the worker controls the page and the host holds some of them.
  let asking = false;
  const rescue = () => {
    if (asking || stoodAside || touched || failed.size === 0 || !container.controller) return;
    if (performance.now() > deadline) return;
    try {
      if (sessionStorage.getItem(RESCUED) !== null) return;
    } catch {
      return;
    }
    asking = true;
    post("/_/offline/has", [...failed])
      .then((r) => r.json())
      .then((a) => {
        if (!a || !a.held || touched || performance.now() > deadline) return;
        sessionStorage.setItem(RESCUED, "1");
        location.reload();
      })
      .catch(() => {})
      .finally(() => (asking = false));
  };
  if (!controlledAtStart) {
    document.addEventListener(
      "error",
      (e) => {
        const t = e.target;
        if (!t || t === window || !t.getAttribute) return;
        const url = crossOrigin(t.src || t.href || "");
        if (url) failed.add(url);
      },
      true,
    );
    const touch = () => (touched = true);
    addEventListener("pointerdown", touch, true);
    addEventListener("keydown", touch, true);
    container.addEventListener("controllerchange", () => {
      if (loaded) rescue();
    });
  }

  addEventListener("load", () => {
    loaded = true;
    setTimeout(decide, 0);
    if (controlledAtStart) return;
    setTimeout(nominateFirstOpen, 300);
    setTimeout(rescue, 50);
  });
})();
