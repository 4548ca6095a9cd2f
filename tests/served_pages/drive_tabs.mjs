// Two tabs of one served page in headless chromium against the running
// program, neither following live sync: tab A types and its save carries
// the served tag; tab B, loaded before A saved, is refused as stale. Prints
// one JSON line:
//   {"servedTag", "saveHeaders", "saveStatus", "flushA", "staleBanner", "disk"}
//   node drive_tabs.mjs URL FILE
import { drive, pageEtag } from "../wispjs/browser.mjs";
import { readFileSync } from "node:fs";

const [url, file] = process.argv.slice(2);
const isSave = (r) => r.url().includes("/_/save/") && r.method() === "POST";
const banner = (page) => page.waitForSelector("#wisp-save-banner").then((e) => e.evaluate((b) => b.firstChild.textContent));
const flush = (page, timeoutMs) =>
  page.evaluate((t) => window.wisp.save.flush({ timeoutMs: t }).then(() => "ok", (e) => "rejected: " + e.message), timeoutMs);
async function type(page, text) {
  await page.bringToFront();
  await page.click("#note");
  await page.keyboard.press("End");
  await page.keyboard.type(text);
}

const out = {};
await drive(out, async (browser) => {
  const a = await browser.newPage();
  const b = await browser.newPage();
  for (const p of [a, b]) {
    await p.addInitScript(() => delete window.SharedWorker);
    await p.route("**/_/sync**", (route) => route.abort());
    await p.route("**/_/live-sync/**", (route) => route.abort());
    await p.goto(url);
    await p.evaluate(() => window.wisp.ready.then(() => true));
  }
  out.servedTag = await pageEtag(a);
  const firstSave = a.waitForRequest(isSave);
  await type(a, " from A");
  const req = await firstSave;
  const resp = await req.response();
  out.saveHeaders = req.headers();
  out.saveStatus = resp ? resp.status() : 0;
  out.flushA = await flush(a, 10000);
  await type(b, " from B");
  out.staleBanner = await banner(b);
  out.disk = readFileSync(file, "utf8");
});
