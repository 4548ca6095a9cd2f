// Pages of a document site in headless chromium with the offline worker,
// against the scriptable upstream, which this driver starts and stops.
// Prints what it saw as one JSON line.
//   node drive_offline.mjs STEP PAGE-URL UPSTREAM-PORT [PROFILE-DIR]
// Steps:
//   copies   first open (worker registers, first open nominated), then
//            reloads with the upstream slower than 20 s and then stopped
//   rescue   a first open in a fresh browser with the upstream down
//   own      a page that registers its own worker
//   register / update   the worker registered in a kept profile; later its
//            update check in the same profile
import { spawn } from "node:child_process";
import { createRequire } from "node:module";
import { launch, WAIT_MS } from "../wispjs/browser.mjs";

const require = createRequire(new URL("../wispjs/browser.mjs", import.meta.url));
const { chromium } = require("playwright-core");
const [step, pageURL, upPort, profile] = process.argv.slice(2);
const upstreamJS = new URL("./upstream.js", import.meta.url).pathname;
const wait = { timeout: WAIT_MS };

function startUpstream(delayMs = 0) {
  return new Promise((resolve, reject) => {
    const p = spawn("node", [upstreamJS, upPort, String(delayMs)], { stdio: ["ignore", "pipe", "inherit"] });
    p.stdout.once("data", () => resolve(p));
    p.once("error", reject);
  });
}
function stopUpstream(p) {
  return new Promise((resolve) => {
    p.once("exit", resolve);
    p.kill("SIGKILL");
  });
}
async function upstreamLog() {
  const r = await fetch(`http://127.0.0.1:${upPort}/_log`);
  const text = await r.text();
  return text ? text.split("\n").map((l) => JSON.parse(l)) : [];
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const up = (p) => `http://127.0.0.1:${upPort}${p}`;
const files = [up("/page.css"), up("/pic.png"), up("/font.ttf"), up("/data.json")];

// What the page shows from its remote files.
function shown(page) {
  return page.evaluate(async () => {
    await document.fonts.ready;
    const p = document.getElementById("p");
    const img = document.getElementById("i");
    if (img && !img.complete) {
      await new Promise((r) => {
        img.addEventListener("load", r, { once: true });
        img.addEventListener("error", r, { once: true });
      });
    }
    return {
      color: p ? getComputedStyle(p).color : "",
      font: [...document.fonts].some((f) => f.family.includes("Held") && f.status === "loaded"),
      width: img ? img.naturalWidth : -1,
    };
  });
}
const held = (page, urls) =>
  page.evaluate(async (urls) => {
    const r = await fetch("/_/offline/has", { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(urls) });
    return (await r.json()).held;
  }, urls);
const controlled = (page) => page.waitForFunction(() => !!navigator.serviceWorker.controller, null, wait);
const scripts = (page) => page.evaluate(async () => (await navigator.serviceWorker.getRegistrations()).map((r) => (r.active || r.waiting || r.installing || {}).scriptURL || "none"));

const out = {};
let upstream = null;
let browser = null;
try {
  if (step === "register" || step === "update") {
    browser = await chromium.launchPersistentContext(profile, {
      executablePath: "/usr/bin/chromium",
      headless: true,
      args: ["--disable-gpu", "--no-first-run", "--disable-background-networking", ...(process.getuid() === 0 ? ["--no-sandbox"] : [])],
    });
    const page = browser.pages()[0] || (await browser.newPage());
    upstream = await startUpstream();
    await page.goto(pageURL);
    if (step === "register") {
      await controlled(page);
      out.scripts = await scripts(page);
    } else {
      // The navigation's own update check may already have fetched the
      // stub and dropped the registration, so what is registered now is
      // not looked at: only what is left at the end.
      out.served = await page.evaluate(async () => (await (await fetch("/_/offline/sw.js")).text()).includes("unregister()"));
      // update() settles once the stub is fetched, before it has installed
      // and dropped the registration; a page opened before that would be
      // controlled by the old worker and then keep the dropped registration
      // alive. So this page waits until the registration is dropped.
      out.dropped = await page.evaluate(async (ms) => {
        const reg = await navigator.serviceWorker.getRegistration("/");
        if (reg) await reg.update().catch(() => {});
        for (const end = Date.now() + ms; Date.now() < end; await new Promise((r) => setTimeout(r, 100))) {
          if (!(await navigator.serviceWorker.getRegistration("/"))) return true;
        }
        return false;
      }, WAIT_MS);
      // The registration goes once no page uses it any more.
      await page.close();
      const again = await browser.newPage();
      await again.goto(pageURL);
      await again.waitForFunction(async () => (await navigator.serviceWorker.getRegistrations()).length === 0, null, wait).catch(() => {});
      out.after = await scripts(again);
    }
  } else {
    browser = await launch();
    const context = await browser.newContext();
    const page = await context.newPage();
    if (step === "copies") {
      upstream = await startUpstream();
      await page.goto(pageURL);
      out.secure = await page.evaluate(() => window.isSecureContext);
      await controlled(page);
      out.first = await shown(page);
      // The boot script nominated the first open's files; the host fetched them.
      const deadline = Date.now() + WAIT_MS;
      while ((await held(page, files)) < files.length && Date.now() < deadline) await sleep(100);
      out.held = await held(page, files);
      out.log = await upstreamLog();
      // Slower than the worker's first wait (4 s, no miss of this host yet):
      // the copies answer long before the upstream would.
      await stopUpstream(upstream);
      upstream = await startUpstream(20000);
      const started = Date.now();
      await page.reload();
      out.slow = await shown(page);
      out.slowWithinUpstreamDelay = Date.now() - started < 20000;
      await stopUpstream(upstream);
      upstream = null;
      await page.reload();
      out.offline = await shown(page);
    } else if (step === "rescue") {
      let loads = 0;
      page.on("load", () => loads++);
      await page.goto(pageURL);
      await page.waitForFunction(() => sessionStorage.getItem("wisp-offline-rescued") === "1", null, wait).catch(() => {});
      await page.waitForLoadState("load");
      await controlled(page);
      await sleep(4000);
      out.loads = loads;
      out.after = await shown(page);
    } else if (step === "own") {
      upstream = await startUpstream();
      await page.goto(pageURL);
      await page.waitForFunction(async () => (await navigator.serviceWorker.getRegistrations()).length > 0, null, wait);
      await sleep(2000);
      out.scripts = await scripts(page);
      out.log = await upstreamLog();
    }
  }
} catch (e) {
  out.error = String(e && e.stack ? e.stack : e);
  process.exitCode = 1;
} finally {
  if (upstream) await stopUpstream(upstream);
  if (browser) await browser.close();
}
console.log(JSON.stringify(out));
