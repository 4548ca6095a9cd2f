// The page runtime's three measures (see run): load to ready, typing into a
// large page with live sync on, and a forced save against a bare fetch.
//   node runtime_bench.mjs URL...   (the opened addresses of force.html,
//                                     force-bare.html, force-followed.html,
//                                     typing.html,
//                                     typing-bare.html, load.html,
//                                     load-bare.html)
import { readFileSync } from "node:fs";
import { get as httpGet } from "node:http";
import { launch } from "../../tests/wispjs/browser.mjs";

// Even: each page goes first in a fresh context (which pays for the
// context's first navigation) as often as the other (FW_BENCH_ROUNDS, made
// even, sets it). A load of either page varies by half its time from one
// round to the next, even on a quiet machine (a round's ratio 0.5-2.4): the
// median of 20 rounds' ratios still moved by about 0.1 between runs of the
// same build, so 40 are taken unless told otherwise (about 15 s).
const LOAD_ROUNDS = Math.max(2, 2 * Math.ceil(Number(process.env.FW_BENCH_ROUNDS || 40) / 2));
const TYPING_ROUNDS = 3;
const TYPING_KEYS = 40;
const FORCE_ROUNDS = 11;

const opened = process.argv.slice(2);
const urlOf = (name) => {
  const u = opened.find((a) => new URL(a).pathname.endsWith("/" + name));
  if (!u) throw new Error("bench wispjs: " + name + " was not opened");
  return u;
};
const forceURL = urlOf("force.html");
const sorted = (v) => [...v].sort((x, y) => x - y);
const median = (v) => sorted(v)[Math.floor(v.length / 2)];
const spread = (v) => `${sorted(v)[0].toFixed(1)}..${sorted(v).at(-1).toFixed(1)}`;
const isSave = (r) => r.url().includes("/_/save/") && r.method() === "POST";
// The machine's 1-minute load, printed beside each round's figures.
const loadAverage = () => readFileSync("/proc/loadavg", "utf8").split(" ")[0];

// A tab that follows live sync (its lanes joined).
async function openTab(context, url) {
  const page = await context.newPage();
  await page.goto(url);
  await page.evaluate(() => window.wisp.ready.then(() => window.wisp.live.joined));
  return page;
}

// Milliseconds from navigation to the load event, and to wisp.ready when the
// page has the runtime: the later of the two.
async function loadTime(context, url) {
  const page = await context.newPage();
  await page.addInitScript(() => {
    document.addEventListener("DOMContentLoaded", () => {
      const w = window.wisp;
      if (w && w.ready) w.ready.then(() => (window.__readyAt = performance.now()));
    });
  });
  await page.goto(url, { waitUntil: "load" });
  const t = await page.evaluate(async () => {
    if (window.wisp) await window.wisp.ready;
    const nav = performance.getEntriesByType("navigation")[0];
    return Math.max(nav.loadEventEnd, window.__readyAt || 0);
  });
  await page.close();
  return t;
}

// Loads both pages in context, taking turns at going first (the first
// navigation of a fresh context pays for its connection and its renderer).
async function loadPair(context, i, withRuntime, bare) {
  if (i % 2 === 0) {
    withRuntime.push(await loadTime(context, urlOf("load.html")));
    bare.push(await loadTime(context, urlOf("load-bare.html")));
  } else {
    bare.push(await loadTime(context, urlOf("load-bare.html")));
    withRuntime.push(await loadTime(context, urlOf("load.html")));
  }
}

// Each round in a fresh context (the runtime fetched), then again in the same
// context (the runtime from the browser's cache, as on a page opened before).
async function loadRounds(browser) {
  const withRuntime = [], bare = [], cachedRuntime = [], cachedBare = [];
  for (let i = 0; i < LOAD_ROUNDS; i++) {
    const context = await browser.newContext();
    await loadPair(context, i, withRuntime, bare);
    await loadPair(context, i, cachedRuntime, cachedBare);
    await context.close();
    const [w, b, cw, cb] = [withRuntime, bare, cachedRuntime, cachedBare].map((v) => v.at(-1));
    console.log(`load round ${i + 1} (${i % 2 === 0 ? "runtime" : "bare"} first): ${w.toFixed(1)} / ${b.toFixed(1)} ms, ` +
      `ratio ${(w / b).toFixed(2)}; cached ${cw.toFixed(1)} / ${cb.toFixed(1)} ms, ratio ${(cw / cb).toFixed(2)}; ` +
      `load ${loadAverage()}`);
  }
  // The goal is judged on the median of the rounds' own ratios (each pair
  // loaded one after the other, under the same load), the ratio of the
  // medians printed beside it.
  const report = (what, withIt, w, b) => {
    const ratios = w.map((x, i) => x / b[i]);
    const r = median(ratios);
    console.log(`${what}: ${withIt} median ${median(w).toFixed(1)} ms (${spread(w)}), ` +
      `without median ${median(b).toFixed(1)} ms (${spread(b)}); ratio of the medians ` +
      `${(median(w) / median(b)).toFixed(2)}; median ratio of the rounds ${r.toFixed(2)} ` +
      `(${spread(ratios)}) (goal <= 1.30: ${r <= 1.3 ? "met" : "missed"})`);
  };
  report("load to ready", "with the runtime", withRuntime, bare);
  report("load to ready, the runtime cached", "with it", cachedRuntime, cachedBare);
}

// The longest main-thread task while typing TYPING_KEYS keys at 10 a second
// into the page without the runtime.
async function bareTyping(browser) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(urlOf("typing-bare.html"));
  await page.evaluate(() => {
    window.__longest = 0;
    new PerformanceObserver((l) => {
      for (const e of l.getEntries()) window.__longest = Math.max(window.__longest, e.duration);
    }).observe({ type: "longtask" });
  });
  await page.click("#edit");
  await page.keyboard.press("End");
  await page.keyboard.type("x".repeat(TYPING_KEYS), { delay: 100 });
  const longest = await page.evaluate(() => window.__longest);
  await context.close();
  return longest;
}

async function typingRounds(browser) {
  const longest = [], saves = [], most = [], bare = [];
  for (let i = 0; i < TYPING_ROUNDS; i++) {
    bare.push(await bareTyping(browser));
    const context = await browser.newContext();
    const page = await openTab(context, urlOf("typing.html"));
    await page.evaluate(() => {
      window.__longest = 0;
      new PerformanceObserver((l) => {
        for (const e of l.getEntries()) window.__longest = Math.max(window.__longest, e.duration);
      }).observe({ type: "longtask" });
    });
    let open = 0, peak = 0, sent = 0;
    page.on("request", (r) => isSave(r) && (sent++, (peak = Math.max(peak, ++open))));
    const done = (r) => isSave(r) && open--;
    page.on("requestfinished", done);
    page.on("requestfailed", done);
    await page.click("#edit");
    await page.keyboard.press("End");
    await page.keyboard.type("x".repeat(TYPING_KEYS), { delay: 100 });
    await page.evaluate(() => window.wisp.save.flush({ timeoutMs: 60000 }));
    longest.push(await page.evaluate(() => window.__longest));
    saves.push(sent);
    most.push(peak);
    await context.close();
  }
  const met = Math.max(...longest) <= 100 && Math.max(...most) <= 1;
  console.log(`typing ${TYPING_KEYS} keys at 10/s into 2 MiB, live sync on: longest task median ` +
    `${median(longest).toFixed(1)} ms (${spread(longest)}), saves sent median ${median(saves)} (${spread(saves)}), ` +
    `most saves in flight ${Math.max(...most)} (goal: no task over 100 ms, one in flight: ${met ? "met" : "missed"}); ` +
    `without the runtime the longest task median ${median(bare).toFixed(1)} ms (${spread(bare)})`);
}

// The body of each save the tab sends, kept on the page as it is handed on
// (to the poster's worker, or to fetch for a small body): a reference, no copy.
function keepSaveBodies() {
  const isSaveURL = (u) => String(u).includes("/_/save/");
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (m, ...rest) {
    if (m && typeof m.body === "string" && isSaveURL(m.url)) window.__saveBody = m.body;
    return post.call(this, m, ...rest);
  };
  const fetch = window.fetch;
  window.fetch = function (url, init) {
    if (init && init.method === "POST" && typeof init.body === "string" && isSaveURL(url)) window.__saveBody = init.body;
    return fetch.apply(this, arguments);
  };
}

// Before a round: the tab's edit saved (untimed); the tab's entity tag then.
async function savedEdit(page, i) {
  return page.evaluate(async (i) => {
    document.getElementById("edit").textContent = "force " + i;
    await Promise.resolve(); // the edit is noted, so flush waits for its save
    await window.wisp.save.flush({ timeoutMs: 60000 });
    return document.documentElement.getAttribute("documentetag");
  }, i);
}

// One forced save of the open tab, its edit changed just before so that the
// save carries it, timed in the tab: milliseconds and the body it sent.
async function forcedSave(page, i) {
  return page.evaluate(async (i) => {
    document.getElementById("edit").textContent = "force " + i + "!";
    await Promise.resolve(); // the edit is noted, so force's save covers it
    window.__saveBody = null;
    const t = performance.now();
    const r = await window.wisp.save.force();
    const ms = performance.now() - t;
    if (!r.ok) throw new Error("force: " + r.code);
    return { ms, body: window.__saveBody };
  }, i);
}

// The save token and entity tag of name (force-bare.html), read from the page as
// the program serves it to a plain load (read here: no tab opens it).
async function bareTarget(name) {
  const url = urlOf(name);
  // *.localhost is the loopback address (the browser knows it; the resolver
  // here may not).
  const u = new URL(url);
  const html = await new Promise((resolve, reject) => {
    const req = httpGet({ host: "127.0.0.1", port: u.port, path: u.pathname, headers: { Host: u.host, Accept: "text/html" } }, (res) => {
      const parts = [];
      res.on("data", (d) => parts.push(d));
      res.on("end", () => resolve(Buffer.concat(parts).toString("utf8")));
    });
    req.on("error", reject);
  });
  const m = /<html(?=[\s>])[^>]*>/i.exec(html);
  const attr = (n) => (m && (new RegExp("\\s" + n + '="([^"]*)"', "i").exec(m[0]) || [])[1]) || "";
  const target = { url, token: attr("savetoken"), etag: attr("documentetag") };
  if (!target.token || !target.etag) throw new Error("bench wispjs: no save token or entity tag in " + url);
  return target;
}

// A plain save of body to force-bare.html's save route from a tab without
// the runtime: fetch and its answer, timed there. target's entity tag
// becomes the answer's.
async function bareSave(page, target, body) {
  const { ms, etag } = await page.evaluate(async ({ token, etag, body }) => {
    const t = performance.now();
    const a = await fetch("/_/save/" + encodeURIComponent(token), {
      method: "POST",
      headers: { "If-Match": etag, "Content-Type": "text/html; charset=utf-8" },
      body,
    });
    const j = await a.json();
    const ms = performance.now() - t;
    if (!j.etag || a.status !== 200) throw new Error("bare: " + a.status + " " + JSON.stringify(j));
    return { ms, etag: j.etag };
  }, { token: target.token, etag: target.etag, body });
  target.etag = etag;
  return ms;
}

// wisp.save.force() in a tab of force.html (live sync on) against a plain
// save of the same bytes: the body force sent, posted by a tab of another
// context, without the runtime, to force-bare.html. The two take turns at
// going first; going second, the bare save posts the body force will send
// (the last one with this round's edit), and force's own body is checked to
// be those bytes.
async function forceRounds(browser) {
  const context = await browser.newContext();
  await context.addInitScript(keepSaveBodies);
  const page = await openTab(context, forceURL);
  const bareContext = await browser.newContext();
  const barePage = await bareContext.newPage();
  // A document of force-bare.html's origin that is not the page (each file
  // is served from an origin of its own): the program's answer for "/".
  const target = await bareTarget("force-bare.html");
  await barePage.goto(new URL("/", target.url).href);
  // The first body to take turns with.
  let etag = await savedEdit(page, 0);
  let last = await forcedSave(page, 0);
  if (typeof last.body !== "string") throw new Error("bench wispjs: the forced save's body was not seen");
  const force = [], bare = [], bodies = [];
  for (let i = 1; i <= FORCE_ROUNDS; i++) {
    const bareFirst = i % 2 === 0;
    let f, b, body;
    const now = await savedEdit(page, i);
    if (bareFirst) {
      // The body force is about to send: the last one with this round's
      // edit and the tag the tab's root holds now.
      body = last.body.replace(' documentetag="' + etag + '"', ' documentetag="' + now + '"')
        .replace(">force " + (i - 1) + "!<", ">force " + i + "!<");
      b = await bareSave(barePage, target, body);
      f = await forcedSave(page, i);
      if (f.body !== body) {
        let k = 0;
        while (k < body.length && f.body[k] === body[k]) k++;
        throw new Error(`bench wispjs: force sent other bytes than the bare save in round ${i}, from character ${k}: ` +
          JSON.stringify(f.body.slice(Math.max(0, k - 80), k + 80)) + " against " + JSON.stringify(body.slice(Math.max(0, k - 80), k + 80)));
      }
    } else {
      f = await forcedSave(page, i);
      body = f.body;
      b = await bareSave(barePage, target, body);
    }
    bodies.push(body);
    last = f;
    etag = now;
    force.push(f.ms);
    bare.push(b);
    console.log(`force round ${i} (${bareFirst ? "bare" : "force"} first): ${f.ms.toFixed(1)} / ${b.toFixed(1)} ms, ` +
      `ratio ${(f.ms / b).toFixed(2)}; ${body.length} characters; load ${loadAverage()}`);
  }
  await context.close();
  // The same plain save to force-followed.html, whose two live-sync lanes a
  // tab without the runtime follows: what the program's sending of each
  // stored page to a follower adds (the runtime's tab follows force.html).
  const followedContext = await browser.newContext();
  const followedPage = await followedContext.newPage();
  const followed = await bareTarget("force-followed.html");
  await followedPage.goto(new URL("/", followed.url).href);
  await followedPage.evaluate((address) => Promise.all(["live", "saved"].map((lane) => new Promise((resolve) => {
    const es = new EventSource("/_/sync?document-url=" + encodeURIComponent(address) + "&lane=" + lane + "&resume-id=bench-" + lane);
    es.addEventListener("cursor", resolve, { once: true });
    es.onmessage = (e) => (window.__followed = (window.__followed || 0) + e.data.length);
  }))), followed.url);
  // Apart from the forced saves (the frames sent to the follower take the
  // same processor), taking turns with the plain saves of the same bodies.
  const plain = [], withFollower = [];
  for (let i = 0; i < bodies.length; i++) {
    if (i % 2 === 0) {
      withFollower.push(await bareSave(followedPage, followed, bodies[i]));
      plain.push(await bareSave(barePage, target, bodies[i]));
    } else {
      plain.push(await bareSave(barePage, target, bodies[i]));
      withFollower.push(await bareSave(followedPage, followed, bodies[i]));
    }
    console.log(`followed round ${i + 1} (${i % 2 === 0 ? "followed" : "bare"} first): ${withFollower.at(-1).toFixed(1)} / ` +
      `${plain.at(-1).toFixed(1)} ms, ratio ${(withFollower.at(-1) / plain.at(-1)).toFixed(2)}; load ${loadAverage()}`);
  }
  const sent = await followedPage.evaluate(() => window.__followed || 0);
  await followedContext.close();
  await bareContext.close();
  const f = median(force), b = median(bare);
  console.log(`wisp.save.force() 5 MiB, live sync on: median ${f.toFixed(1)} ms (${spread(force)}); bare fetch of ` +
    `the same bytes: median ${b.toFixed(1)} ms (${spread(bare)}); ratio ${(f / b).toFixed(2)} ` +
    `(goal <= 1.50: ${f / b <= 1.5 ? "met" : "missed"})`);
  const w = median(withFollower), p = median(plain);
  console.log(`the same bare fetch to a page whose live sync a tab without the runtime follows: median ${w.toFixed(1)} ms ` +
    `(${spread(withFollower)}), ${(sent / 1048576).toFixed(1)} MiB of frames sent to it; against the bare fetch ` +
    `taking turns with it, median ${p.toFixed(1)} ms (${spread(plain)}): ratio ${(w / p).toFixed(2)}; force against it ${(f / w).toFixed(2)}`);
}

const browser = await launch();
try {
  const only = process.env.FW_BENCH_ONLY || "";
  if (!only || only === "load") await loadRounds(browser);
  if (!only || only === "typing") await typingRounds(browser);
  if (!only || only === "force") await forceRounds(browser);
} finally {
  await browser.close();
}
