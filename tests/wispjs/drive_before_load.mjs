// Changes made between wisp.ready and the page's load event, on a page whose
// load an image that never comes holds up (headless chromium against the
// running program). A comment put beside the html element is no edit. Tab
// A's first change is the person's click on a persist checkbox: its save is
// the person's. Tab B's script changes an ephemeral item's words (no edit)
// and the person types at once: the typing is saved and the item keeps the
// words it was loaded with. Each tab reports whether its load was still
// held when it was changed. Prints one JSON line.
//   node drive_before_load.mjs URL FILE
import { drive, flush, disk } from "./browser.mjs";

const [url, file] = process.argv.slice(2);
const isSave = (r) => r.url().includes("/_/save/") && r.method() === "POST";

// A tab of url whose load is held, once ready.
async function heldTab(browser) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.route("**/held.png", () => {}); // never answered
  await page.goto(url, { waitUntil: "domcontentloaded" });
  await page.evaluate(() => window.wisp.ready.then(() => true));
  return page;
}

const out = {};
await drive(out, async (browser) => {
  const a = await heldTab(browser);
  // A comment beside the html element is not the page (a save never
  // writes it): no edit.
  out.dirtyAtReadyA = await a.evaluate(() => {
    document.insertBefore(document.createComment("beside"), document.documentElement);
    return new Promise((r) => setTimeout(() => r(window.wisp.save.isDirty()), 0));
  });
  const saveA = a.waitForRequest(isSave);
  await a.click("#done");
  out.heldWhenChangedA = await a.evaluate(() => document.readyState !== "complete");
  out.dirtyAfterClickA = await a.evaluate(() => window.wisp.save.isDirty());
  out.triggerA = (await saveA).headers()["save-trigger"];
  out.flushA = await flush(a);
  out.diskAfterA = disk(file);
  await a.context().close();

  const b = await heldTab(browser);
  const saveB = b.waitForRequest(isSave);
  await b.evaluate(() => document.getElementById("milk").setAttribute("ephemeral", "picked"));
  await b.click("#note");
  await b.keyboard.press("End");
  await b.keyboard.type(" early");
  out.heldWhenChangedB = await b.evaluate(() => document.readyState !== "complete");
  out.triggerB = (await saveB).headers()["save-trigger"];
  out.flushB = await flush(b);
  out.diskAfterB = disk(file);
  out.wordsInB = await b.evaluate(() => document.getElementById("milk").getAttribute("ephemeral"));
});
