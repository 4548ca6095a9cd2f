// Saves to a slow program are spaced (headless chromium against the running
// program; the driver holds each save back SLOW_MS before it goes on to the
// program): once a save is answered, the next one waits at least as long as
// that save took, while the person goes on typing. So two saves in a row are
// at least 2 * SLOW_MS apart (held, then waited for). Prints one JSON line:
//   {saves, apartMs: [between one save and the next, for the saves sent
//    before the final flush], flush, disk}
//   node drive_slow.mjs URL FILE
import { drive, typeAt, flush, disk } from "./browser.mjs";

const SLOW_MS = 1500;
const [url, file] = process.argv.slice(2);
const out = {};
await drive(out, async (browser) => {
  const page = await (await browser.newContext()).newPage();
  const sentAt = [];
  await page.route("**/_/save/**", async (route) => {
    sentAt.push(Date.now());
    await new Promise((r) => setTimeout(r, SLOW_MS));
    await route.continue();
  });
  await page.goto(url);
  await page.evaluate(() => window.wisp.ready.then(() => true));
  // About eight seconds of typing, ten keys a second.
  await typeAt(page, "#note", " " + "abcdefghijklmnopqrstuvwxyz".repeat(3), 100);
  const flushAt = Date.now();
  out.flush = await flush(page, 30000);
  out.saves = sentAt.length;
  out.apartMs = [];
  for (let i = 1; i < sentAt.length && sentAt[i] < flushAt; i++) out.apartMs.push(sentAt[i] - sentAt[i - 1]);
  out.disk = disk(file);
});
