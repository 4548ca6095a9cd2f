// The page runtime's three measures (see run): load to ready, typing into a
// large page with live sync on, and a forced save against a bare fetch.
//   node runtime_bench.mjs URL...   (the opened addresses of force.html,
//                                     typing.html, typing-bare.html,
//                                     load.html, load-bare.html)
import { readFileSync } from "node:fs";
import { launch } from "../../tests/wispjs/browser.mjs";

// Even: each page goes first in a fresh context (which pays for the
// context's first navigation) as often as the other.
const LOAD_ROUNDS = 10;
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
  const r = median(withRuntime) / median(bare);
  console.log(`load to ready: with the runtime median ${median(withRuntime).toFixed(1)} ms (${spread(withRuntime)}), ` +
    `without median ${median(bare).toFixed(1)} ms (${spread(bare)}); ratio ${r.toFixed(2)} (goal <= 1.30: ${r <= 1.3 ? "met" : "missed"})`);
  const c = median(cachedRuntime) / median(cachedBare);
  console.log(`load to ready, the runtime cached: with it median ${median(cachedRuntime).toFixed(1)} ms ` +
    `(${spread(cachedRuntime)}), without median ${median(cachedBare).toFixed(1)} ms (${spread(cachedBare)}); ratio ${c.toFixed(2)}`);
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

async function forceRounds(browser) {
  const context = await browser.newContext();
  const page = await openTab(context, forceURL);
  const times = await page.evaluate(async (rounds) => {
    const root = document.documentElement;
    const token = root.getAttribute("savetoken");
    const edit = document.getElementById("edit");
    const force = [], bare = [];
    for (let i = 0; i < rounds; i++) {
      edit.textContent = "force " + i;
      await window.wisp.save.flush({ timeoutMs: 60000 });
      edit.textContent = "force " + i + "!";
      await Promise.resolve(); // the edit is noted, so force's save covers it
      let t = performance.now();
      const r = await window.wisp.save.force();
      force.push(performance.now() - t);
      if (!r.ok) throw new Error("force: " + r.code);
      t = performance.now();
      const a = await fetch("/_/save/" + token, {
        method: "POST",
        headers: { "If-Match": root.getAttribute("documentetag"), "Content-Type": "text/html" },
        body: "<!DOCTYPE html>" + root.outerHTML.replace("force " + i + "!", "bare " + i),
      });
      const j = await a.json();
      bare.push(performance.now() - t);
      if (!j.etag || a.status !== 200) throw new Error("bare: " + a.status);
      root.setAttribute("documentetag", j.etag);
    }
    return { force, bare };
  }, FORCE_ROUNDS);
  await context.close();
  const f = median(times.force), b = median(times.bare);
  console.log(`wisp.save.force() 5 MiB, live sync on: median ${f.toFixed(1)} ms (${spread(times.force)}); bare fetch of ` +
    `the same bytes: median ${b.toFixed(1)} ms (${spread(times.bare)}); ratio ${(f / b).toFixed(2)} ` +
    `(goal <= 1.50: ${f / b <= 1.5 ? "met" : "missed"})`);
}

const browser = await launch();
try {
  await loadRounds(browser);
  await typingRounds(browser);
  await forceRounds(browser);
} finally {
  await browser.close();
}
