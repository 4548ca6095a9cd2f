// The data-loss card in headless chromium: the served page shows it, a click
// on Restore reloads the page without it (the file holds every item again);
// after the next destructive save, a dismissal in tab A leaves tab B's
// Restore answered with the route's text, its buttons still working.
// Prints one JSON line.   node drive_card.mjs URL FILE SHORTER_PAGE
import { readFileSync } from "node:fs";
import { drive } from "../wispjs/browser.mjs";

const [url, file, shorter] = process.argv.slice(2);

const card = (p) =>
  p.waitForSelector("[data-fernwick-guard]", { timeout: 30000 }).then((e) =>
    e.evaluate((d) => ({
      title: d.querySelector("strong").textContent,
      text: d.querySelector("span").textContent,
      buttons: [...d.querySelectorAll("button")].map((b) => b.textContent),
    })));
const hasCard = (p) => p.evaluate(() => !!document.querySelector("[data-fernwick-guard]"));
// The guard files its event just after the save is answered, and the card
// comes with the page: load (or reload) until the page carries it, for up to
// two minutes, then read it.
const loadUntilCard = async (p, load) => {
  const until = Date.now() + 120000;
  await load();
  while (!(await hasCard(p)) && Date.now() < until) {
    await p.waitForTimeout(200);
    await p.reload();
  }
  return card(p);
};
const message = (p) => p.$eval("[data-guard-message]", (e) => e.textContent);
const click = (p, choice) => p.click(`[data-fernwick-guard] button[data-choice="${choice}"]`);
const clickAndReload = (p, choice) => Promise.all([p.waitForNavigation(), click(p, choice)]);

const out = {};
await drive(out, async (browser) => {
  const context = await browser.newContext();
  const a = await context.newPage();
  out.card = await loadUntilCard(a, () => a.goto(url));
  await clickAndReload(a, "restore");
  out.cardAfterRestore = await hasCard(a);
  out.diskAfterRestore = readFileSync(file, "utf8");

  // The page saves itself down again, as the person's save would.
  out.resave = await a.evaluate((html) => fetch("/_/save/" + document.documentElement.getAttribute("savetoken"),
    { method: "POST", headers: { "Save-Trigger": "user" }, body: html }).then((r) => r.status), shorter);
  const b = await context.newPage();
  await loadUntilCard(a, () => a.reload());
  await loadUntilCard(b, () => b.goto(url));
  await clickAndReload(a, "dismiss");
  out.cardAfterDismiss = await hasCard(a);
  await click(b, "restore");
  await b.waitForFunction(() => document.querySelector("[data-guard-message]").textContent !== "", null, { timeout: 30000 });
  out.message = await message(b);
  // The buttons work again: the same click answers again.
  await b.evaluate(() => (document.querySelector("[data-guard-message]").textContent = ""));
  await click(b, "restore");
  await b.waitForFunction(() => document.querySelector("[data-guard-message]").textContent !== "", null, { timeout: 30000 });
  out.messageAgain = await message(b);
});
