// The program out of reach for ten seconds while a person types one key a
// second (headless chromium against the running program; the tab's saves
// fail as on a refused connection). Saves back off, one attempt per step;
// the tab shows that saving fails and keeps leaving the page guarded; once
// the program answers again the typing is saved and the notice goes.
// Prints one JSON line.   node drive_offline.mjs URL FILE [SCREENSHOT-DIR]
import { drive, openTab, typeAt, flush, bannerText, disk } from "./browser.mjs";

const [url, file, shots] = process.argv.slice(2);
const out = { attempts: [] };
const keys = "abcdefghij";
await drive(out, async (browser) => {
  const context = await browser.newContext();
  const a = await openTab(context, url);
  await typeAt(a, "#note", " online");
  out.flushBefore = await flush(a);

  let offline = false;
  a.on("request", (r) => offline && r.url().includes("/_/save/") && r.method() === "POST" && out.attempts.push(Date.now()));
  await a.route("**/_/save/**", (route) => (offline ? route.abort("connectionrefused") : route.continue()));
  offline = true;
  const start = Date.now();
  for (const k of keys) {
    await typeAt(a, "#note", k);
    await new Promise((r) => setTimeout(r, 1000));
  }
  out.bannerOffline = await bannerText(a);
  out.bannerKind = await a.evaluate(() => document.getElementById("wisp-save-banner")?.getAttribute("data-kind") || "");
  out.guarded = await a.evaluate(() => {
    const e = new Event("beforeunload", { cancelable: true });
    window.dispatchEvent(e);
    return e.defaultPrevented;
  });
  if (shots) {
    for (const width of [360, 1280]) {
      await a.setViewportSize({ width, height: 640 });
      await a.screenshot({ path: `${shots}/banner-failing-${width}.png` });
    }
  }
  offline = false;
  out.offlineMs = Date.now() - start;
  // The next step of the back-off is at most 30 s away.
  out.flushAfter = await flush(a, 60000);
  out.gapsMs = out.attempts.slice(1).map((t, i) => t - out.attempts[i]);
  out.attempts = out.attempts.length;
  out.bannerAfter = await bannerText(a);
  out.disk = disk(file);
});
