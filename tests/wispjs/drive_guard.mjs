// The data-loss guard and live copies in headless chromium against the
// running program: tab A's autosave drops list items and the guard raises;
// A and C, open at the raise, show "Saved data overwritten"; B, opened with
// the event pending, shows the card, takes in A's next save and keeps it;
// B's "Keep as is" resolves the event with B's token; A's button brought the
// card; "resolved" clears A's card and C's notice. B shows the card alone,
// never the notice over it. Prints one JSON line.
//   node drive_guard.mjs URL FILE
import { launch, openTab, typeAt, waitText, waitBanner, clickBanner, bannerText, flush, WAIT_MS } from "./browser.mjs";

const [url] = process.argv.slice(2);
const hasCard = (p) => p.evaluate(() => !!document.querySelector("[data-fernwick-guard]"));
const browser = await launch();
const out = {};
try {
  const context = await browser.newContext();
  const a = await openTab(context, url);
  const c = await openTab(context, url);

  // A's own script drops ten items: an autosave without the person's input.
  const dropped = a.waitForRequest((r) => r.url().includes("/_/save/") && r.method() === "POST");
  await a.evaluate(() => {
    for (const li of [...document.querySelectorAll("#todos li")].slice(2)) li.remove();
  });
  out.trigger = (await dropped).headers()["save-trigger"];
  await waitBanner(a, "Saved data overwritten");
  await waitBanner(c, "Saved data overwritten");
  out.buttonsA = await a.evaluate(() => [...document.querySelectorAll("#wisp-save-banner button")].map((b) => b.textContent));

  // B opens with the event pending: the server drew the card.
  const b = await openTab(context, url);
  out.cardInB = await hasCard(b);
  await b.evaluate(() => {
    window.cardAtLoad = document.querySelector("[data-fernwick-guard]");
  });
  await typeAt(a, "#note", " after the raise");
  out.flushA = await flush(a);
  await waitText(b, "#note", "after the raise");
  out.sameCardInB = await b.evaluate(() => document.querySelector("[data-fernwick-guard]") === window.cardAtLoad);
  out.bannerInB = await bannerText(b);
  out.itemsInB = await b.evaluate(() => document.querySelectorAll("#todos li").length);

  // A's button flushes and reloads: the card is drawn in A.
  await Promise.all([a.waitForNavigation(), clickBanner(a, "Review")]);
  await a.waitForSelector("[data-fernwick-guard]", { timeout: WAIT_MS });
  out.cardInAAfterReview = await hasCard(a);
  await a.evaluate(() => window.wisp.ready.then(() => window.wisp.live.joined));

  // B keeps things as they are, with its own token.
  out.tokenOfB = await b.evaluate(() => document.documentElement.getAttribute("savetoken"));
  const resolve = b.waitForRequest((r) => r.url().includes("/_/data-loss/") && r.method() === "POST");
  await Promise.all([b.waitForNavigation(), b.click('[data-fernwick-guard] button[data-choice="dismiss"]')]);
  const req = await resolve;
  const resp = await req.response();
  out.resolveStatus = resp ? resp.status() : 0;
  out.resolveToken = decodeURIComponent(req.url().split("/_/data-loss/")[1]);
  out.cardInBAfter = await hasCard(b);

  // "resolved" reaches the others.
  await a.waitForFunction(() => !document.querySelector("[data-fernwick-guard]"), null, { timeout: WAIT_MS });
  await c.waitForFunction(() => !document.getElementById("wisp-save-banner"), null, { timeout: WAIT_MS });
  out.cardInAAtEnd = await hasCard(a);
  out.bannerInCAtEnd = await bannerText(c);
} finally {
  await browser.close();
}
console.log(JSON.stringify(out));
