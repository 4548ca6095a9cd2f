// Two tabs of one page in headless chromium against the running program,
// without live sync: a stale tab's save, a save whose answer is lost, a
// flush while saving is cut off, and a save after the file was deleted.
// Prints one JSON line.
//   node drive_two_tabs.mjs URL FILE
import { drive } from "./browser.mjs";
import { unlinkSync, readFileSync } from "node:fs";

const [url, file] = process.argv.slice(2);
const isSave = (r) => r.url().includes("/_/save/") && r.method() === "POST";
const banner = (page) => page.waitForSelector("#wisp-save-banner").then((e) => e.evaluate((b) => b.firstChild.textContent));
const flush = (page, timeoutMs) =>
  page.evaluate((t) => window.wisp.save.flush({ timeoutMs: t }).then(() => "ok", (e) => "rejected: " + e.message), timeoutMs);
async function type(page, text) {
  await page.click("#note");
  await page.keyboard.press("End");
  await page.keyboard.type(text);
}

const out = {};
await drive(out, async (browser) => {
  const a = await browser.newPage();
  const b = await browser.newPage();
  // Neither tab follows live sync (no shared worker, its streams refused),
  // so B stays as it was loaded.
  for (const p of [a, b]) {
    await p.addInitScript(() => delete window.SharedWorker);
    await p.route("**/_/sync**", (route) => route.abort());
    await p.goto(url);
    await p.evaluate(() => window.wisp.ready.then(() => true));
  }
  // A saves; B, loaded before, is stale.
  await type(a, " from A");
  out.flushA = await flush(a, 10000);
  await type(b, " from B");
  out.staleBanner = await banner(b);
  out.diskAfterStale = readFileSync(file, "utf8");

  // A's answer is lost once: the server writes, the page sees a network error
  // and sends the same body again with the same Save-ID.
  const ids = [];
  a.on("request", (r) => isSave(r) && ids.push(r.headers()["save-id"]));
  await a.evaluate(() => {
    const send = window.fetch;
    let lost = false;
    window.fetch = async (...args) => {
      const answer = await send(...args);
      if (!lost && String(args[0]).includes("/_/save/")) {
        lost = true;
        await answer.text();
        throw new TypeError("Failed to fetch");
      }
      return answer;
    };
  });
  await type(a, " lost answer");
  out.flushLost = await flush(a, 20000);
  out.lostIds = ids;
  out.bannerAfterLost = await a.evaluate(() => !!document.getElementById("wisp-save-banner"));
  out.diskAfterLost = readFileSync(file, "utf8");

  // Saving cut off: flush rejects at its time-out.
  await a.route("**/_/save/**", (route) => route.abort());
  await type(a, " cut off");
  out.flushCut = await flush(a, 1500);
  await a.unroute("**/_/save/**");
  out.flushAfterCut = await flush(a, 60000);

  // The file goes away: the next save shows the banner and saving stops.
  unlinkSync(file);
  await type(a, " after delete");
  out.movedBanner = await banner(a);
  out.flushAfterMoved = await flush(a, 1500);
});
