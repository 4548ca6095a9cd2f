// Opens a page of the running program in headless chromium, types into its
// editable element, waits for the save that carries the typing and for
// wisp.save.flush, and prints what it saw as one JSON line:
//   {"saveHeaders": {...}, "saveStatus": 200, "flush": "ok", "bannerText": ""}
//   node drive_typing.mjs URL
import { drive } from "./browser.mjs";

const out = {};
await drive(out, async (browser) => {
  const page = await browser.newPage();
  await page.goto(process.argv[2]);
  await page.evaluate(() => window.wisp.ready.then(() => true));
  const firstSave = page.waitForRequest((r) => r.url().includes("/_/save/") && r.method() === "POST");
  await page.click("#note");
  await page.keyboard.type(" typed words");
  const req = await firstSave;
  const resp = await req.response();
  const flush = await page.evaluate(() => window.wisp.save.flush({ timeoutMs: 10000 }).then(() => "ok", (e) => String(e)));
  const bannerText = await page.evaluate(() => document.getElementById("wisp-save-banner")?.textContent || "");
  Object.assign(out, { saveHeaders: req.headers(), saveStatus: resp ? resp.status() : 0, flush, bannerText });
});
