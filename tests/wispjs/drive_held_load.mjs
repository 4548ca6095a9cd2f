// A page whose load event is held up by an image that never comes (the
// driver never answers it; headless chromium against the running program):
// the runtime is ready and follows live sync all the same, and a save
// another tab makes reaches it. Prints one JSON line.
//   node drive_held_load.mjs URL
import { drive, openTab, typeAt, flush, waitText, WAIT_MS } from "./browser.mjs";

const [url] = process.argv.slice(2);
const out = {};
await drive(out, async (browser) => {
  const context = await browser.newContext();
  const a = await context.newPage();
  await a.route("**/held.png", () => {}); // never answered
  await a.goto(url, { waitUntil: "domcontentloaded" });
  out.joined = await a.evaluate((ms) =>
    Promise.race([
      window.wisp.ready.then(() => window.wisp.live.joined).then(() => "joined"),
      new Promise((r) => setTimeout(() => r("not joined in time"), ms)),
    ]), WAIT_MS);
  out.loadedWhenJoined = await a.evaluate(() => document.readyState === "complete");
  const b = await openTab(context, url);
  await typeAt(b, "#note", " from B");
  out.flushB = await flush(b);
  out.seenInA = await waitText(a, "#note", " from B").then(() => true, () => false);
});
