// Saving copies the page without waking it (headless chromium against the
// running program): three saves of a page with a custom element and an
// audio element that preloads construct no element again and fetch no
// media again. Prints one JSON line.   node drive_inert.mjs URL
import { drive, openTab, typeAt, WAIT_MS } from "./browser.mjs";

// Follows page's requests from now on; quiet() resolves once none has been
// under way for quietMs (at most WAIT_MS), the live-sync streams left out:
// they stay open for as long as the page does.
function follow(page, quietMs = 500) {
  const open = new Set();
  let last = Date.now();
  page.on("request", (r) => r.url().includes("/_/sync") || open.add(r));
  const ended = (r) => open.delete(r) && (last = Date.now());
  page.on("requestfinished", ended);
  page.on("requestfailed", ended);
  return {
    quiet: async () => {
      for (const until = Date.now() + WAIT_MS; Date.now() < until; await new Promise((r) => setTimeout(r, 50))) {
        if (open.size === 0 && Date.now() - last >= quietMs) return;
      }
    },
  };
}

const [url] = process.argv.slice(2);
const out = { forced: [] };
await drive(out, async (browser) => {
  const context = await browser.newContext();
  const page = await context.newPage();
  out.toneFetches = 0;
  const requests = follow(page);
  page.on("request", (r) => r.url().includes("tone.wav") && out.toneFetches++);
  await page.goto(url);
  await page.evaluate(() => window.wisp.ready.then(() => window.wisp.live.joined));
  // The audio element's own load has ended (in an error: there is no file).
  await page.waitForFunction(() => {
    const t = document.getElementById("tone");
    return t.error !== null || t.readyState > 0;
  });
  out.toneFetchesAtLoad = out.toneFetches;
  for (const word of [" one", " two", " three"]) {
    await typeAt(page, "#note", word);
    out.forced.push(await page.evaluate(() => window.wisp.save.force().then((r) => r.ok)));
  }
  await requests.quiet();
  out.constructed = await page.evaluate(() => window.constructed);
});
