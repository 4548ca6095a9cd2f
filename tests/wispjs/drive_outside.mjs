// Another program writes the page's file while a tab shows it (headless
// chromium against the running program): a rewrite reaches the clean tab,
// whose next save succeeds; a truncation rewritten 2 s later never shows an
// empty page; a tab with unsaved edits that picks "Save mine" on a file just
// emptied gets the save route's 409 text, then its page on disk, while a
// clean tab is told of the emptied file and then takes in that page.
// Prints one JSON line.   node drive_outside.mjs URL FILE
import { truncateSync, writeFileSync } from "node:fs";
import { drive, openTab, typeAt, textOf, waitText, bannerText, waitBanner, clickBanner, flush, disk, diskEtag,
  pageEtag } from "./browser.mjs";

const [url, file] = process.argv.slice(2);
const page = (note) => disk(file).replace(/<div id="note" contenteditable(="")?>[^<]*<\/div>/, `<div id="note" contenteditable="">${note}</div>`);
const out = {};
const tabs = {};
await drive(out, async (browser) => {
  const context = await browser.newContext();
  const a = await openTab(context, url);
  const b = await openTab(context, url);
  Object.assign(tabs, { A: a, B: b });
  // Whatever happens, the page never shows an empty note or loses it.
  const watch = () => {
    window.emptySeen = false;
    window.banners = [];
    new MutationObserver(() => {
      const note = document.getElementById("note");
      if (!note || note.textContent === "") window.emptySeen = true;
      const b = document.querySelector("#wisp-save-banner .wisp-save-banner-text");
      if (b && window.banners.at(-1) !== b.textContent) window.banners.push(b.textContent);
    }).observe(document.documentElement, { subtree: true, childList: true, characterData: true });
    window.noteAtLoad = document.getElementById("note");
  };
  await a.evaluate(watch);
  await b.evaluate(watch);

  // A rewrite.
  writeFileSync(file, page("rewritten outside"));
  await waitText(a, "#note", "rewritten outside");
  out.etagAfterRewrite = await pageEtag(a);
  out.diskEtagAfterRewrite = diskEtag(file);
  out.sameNote = await a.evaluate(() => document.getElementById("note") === window.noteAtLoad);
  await typeAt(a, "#note", " then typed");
  out.flushAfterRewrite = await flush(a);
  out.diskAfterTyping = disk(file);
  await waitText(b, "#note", "rewritten outside then typed");

  // Truncated, then rewritten 2 s later (the watcher waits longer than that
  // before it believes an empty file).
  const full = disk(file);
  truncateSync(file, 0);
  await new Promise((r) => setTimeout(r, 2000));
  writeFileSync(file, full.replace(" then typed", " then typed, truncated and back"));
  await waitText(a, "#note", "truncated and back");
  out.emptySeen = await a.evaluate(() => window.emptySeen);
  out.bannersAfterTruncation = await a.evaluate(() => window.banners.slice());

  // Emptied while the tab has unsaved edits: its save is refused, "Save mine"
  // meets the emptying still settling (409), and goes once it has settled.
  truncateSync(file, 0);
  const truncatedAt = Date.now();
  await typeAt(a, "#note", " mine");
  out.typedMs = Date.now() - truncatedAt;
  await waitBanner(a, "page.html changed since you last loaded it. Your version was not saved.");
  out.conflictMs = Date.now() - truncatedAt;
  await clickBanner(a, "Save mine");
  await waitBanner(a, "page.html was emptied on disk just now. Your changes stay in this tab and are saved once the file settles.");
  out.emptied409Ms = Date.now() - truncatedAt;
  await a.waitForFunction(() => !document.getElementById("wisp-save-banner"), null, { timeout: 30000 });
  out.flushAfterEmptied = await flush(a);
  out.diskAfterEmptied = disk(file);
  out.noteAfterEmptied = await textOf(a, "#note");
  out.etagAfterEmptied = await pageEtag(a);
  out.diskEtagAfterEmptied = diskEtag(file);
  out.banners = await a.evaluate(() => window.banners.slice());
  out.emptySeenAtEnd = await a.evaluate(() => window.emptySeen);
  out.bannerAtEnd = await bannerText(a);
  await waitText(b, "#note", "truncated and back mine");
  out.bannersB = await b.evaluate(() => window.banners.slice());
  out.emptySeenB = await b.evaluate(() => window.emptySeen);
  out.bannerAtEndB = await bannerText(b);
}, async () => {
  for (const [name, p] of Object.entries(tabs)) {
    out["seenBy" + name] = await p.evaluate(() => ({ banners: window.banners, note: document.getElementById("note")?.textContent,
      etag: document.documentElement.getAttribute("documentetag") })).catch(String);
  }
});
