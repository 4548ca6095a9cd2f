// A large page (headless chromium against the running program): typing is
// saved, its bodies sent from the runtime's worker (so the page's own
// resource timing sees no save), or from the page itself where the page's
// policy allows no worker. Prints one JSON line.   node drive_large.mjs URL
import { drive, typeAt, flush } from "./browser.mjs";

const [url] = process.argv.slice(2);
const out = {};
await drive(out, async (browser) => {
  const page = await browser.newPage();
  await page.goto(url);
  await page.evaluate(() => window.wisp.ready);
  await typeAt(page, "#note", " typed");
  out.flush = await flush(page);
  out.savesSeenByPage = await page.evaluate(
    () => performance.getEntriesByType("resource").filter((e) => e.name.includes("/_/save/")).length);
});
