// A tab whose own save is not answered yet (the program answers it 503 and
// keeps doing so) is told of another tab's save without parsing a page on
// its main thread: the stored page that comes through live sync is no text
// this tab sent, and only the file's entity tag could tell it apart.
// Leaves screenshots of that notice in SHOTS when given. Prints one JSON line:
//   {told, parsedWhileTold, flushB, banner}
//   node drive_unanswered.mjs URL [SHOTS]
import { drive, openTab, typeAt, flush, bannerText, WAIT_MS } from "./browser.mjs";

const [url, shots] = process.argv.slice(2);
const out = {};
await drive(out, async (browser) => {
  const context = await browser.newContext();
  await context.addInitScript(() => {
    const parse = DOMParser.prototype.parseFromString;
    window.__parsed = 0;
    DOMParser.prototype.parseFromString = function (...args) {
      window.__parsed++;
      return parse.apply(this, args);
    };
  });
  const a = await openTab(context, url);
  const b = await openTab(context, url);
  let refused = 0;
  await a.route("**/_/save/**", (route) => (refused++, route.fulfill({ status: 503, body: "busy" })));
  await typeAt(a, "#note", " mine");
  await a.waitForFunction(() => document.querySelector("#wisp-save-banner")?.dataset.kind === "failing", null,
    { timeout: WAIT_MS });
  if (refused < 1) throw new Error("A's save did not go out");
  await a.evaluate(() => (window.__parsed = 0));
  await typeAt(b, "#note", " theirs");
  out.flushB = await flush(b);
  await a.waitForFunction(() => document.querySelector("#wisp-save-banner")?.dataset.kind === "incoming", null,
    { timeout: WAIT_MS });
  out.told = true;
  out.parsedWhileTold = await a.evaluate(() => window.__parsed);
  out.banner = await bannerText(a);
  if (shots) {
    for (const width of [360, 1280]) {
      await a.setViewportSize({ width, height: 640 });
      await a.screenshot({ path: `${shots}/banner-incoming-${width}.png` });
    }
  }
});
