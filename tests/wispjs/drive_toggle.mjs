// A box ticked on, off and on again in tab B (headless chromium against the
// running program): tab A follows each step exactly, ends with the file's
// page and tag, and its next edit saves without a conflict. Prints one JSON
// line.   node drive_toggle.mjs URL FILE
import { drive, openTab, typeAt, flush, bannerText, disk, diskEtag, pageEtag, WAIT_MS } from "./browser.mjs";

const [url, file] = process.argv.slice(2);
const out = { seenInA: [] };
await drive(out, async (browser) => {
  const context = await browser.newContext();
  const a = await openTab(context, url);
  const b = await openTab(context, url);
  for (const want of [true, false, true]) {
    await b.bringToFront();
    await b.click("#done");
    const flushed = await flush(b);
    if (flushed !== "ok") throw new Error("B's save: " + flushed);
    await a.waitForFunction((w) => document.getElementById("done").checked === w, want, { timeout: WAIT_MS });
    out.seenInA.push(await a.evaluate(() => document.getElementById("done").checked));
  }
  out.diskChecked = /<input id="done" type="checkbox" persist="" checked="">/.test(disk(file));
  out.etagA = await pageEtag(a);
  out.diskEtag = diskEtag(file);
  out.aDirty = await a.evaluate(() => window.wisp.save.isDirty());
  await typeAt(a, "#note", " from A");
  out.flushA = await flush(a);
  out.bannerA = await bannerText(a);
  out.diskEnd = disk(file);
});
