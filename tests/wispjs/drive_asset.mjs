// A stylesheet the page loads changes on disk while a tab shows the page
// (headless chromium against the running program): the tab shows the
// file-changed notice with a Reload button. Prints one JSON line.
//   node drive_asset.mjs URL FILE STYLESHEET
import { writeFileSync } from "node:fs";
import { drive, openTab, waitBanner, bannerText } from "./browser.mjs";

const [url, , stylesheet] = process.argv.slice(2);
const out = {};
await drive(out, async (browser) => {
  const context = await browser.newContext();
  const a = await openTab(context, url);
  out.colorBefore = await a.$eval("#note", (e) => getComputedStyle(e).color);
  writeFileSync(stylesheet, "#note { color: rgb(0, 0, 255); }\n");
  await waitBanner(a, "A file this page uses changed, so reload to get the update.");
  out.banner = await bannerText(a);
  out.buttons = await a.evaluate(() => [...document.querySelectorAll("#wisp-save-banner button")].map((b) => b.textContent));
  await Promise.all([a.waitForNavigation(), a.click("#wisp-save-banner button")]);
  out.colorAfter = await a.$eval("#note", (e) => getComputedStyle(e).color);
  out.dirty = await a.evaluate(() => window.wisp.ready.then(() => window.wisp.save.isDirty()));
});
