// Two tabs of one autosave page in headless chromium against the running
// program, joined through the shared worker, or (MODE "streams") with
// SharedWorker removed: what A types reaches clean B node by node; A typing
// on and on sees its echoes only; persist controls follow; a B with unsaved edits is told, not
// overwritten, and "Load it" brings A's page. Prints one JSON line.
//   node drive_live_tabs.mjs URL FILE MODE
import { drive, openTab, typeAt, textOf, waitText, bannerText, waitBanner, clickBanner, flush, disk, diskEtag,
  pageEtag, WAIT_MS } from "./browser.mjs";

const [url, file, mode] = process.argv.slice(2);
const out = { mode };
await drive(out, async (browser) => {
  const context = await browser.newContext();
  if (mode === "streams") await context.addInitScript(() => delete window.SharedWorker);
  const a = await openTab(context, url);
  const b = await openTab(context, url);
  // Script errors and refused requests (B's cut-off saves below are aborted,
  // not answered).
  out.errors = [];
  for (const [name, p] of [["A", a], ["B", b]]) {
    p.on("pageerror", (e) => out.errors.push(name + ": " + String(e)));
    p.on("response", (r) => r.status() >= 400 && out.errors.push(name + " answer: " + r.status() + " " + r.url()));
  }
  out.workerInA = await a.evaluate(() => typeof window.SharedWorker);
  // Loading is no edit: nothing saved or waiting to be.
  out.loadedClean = a.savesSent + b.savesSent === 0 &&
    !(await a.evaluate(() => window.wisp.save.isDirty())) && !(await b.evaluate(() => window.wisp.save.isDirty()));
  const savesA = { get n() { return a.savesSent; } };
  await b.evaluate(() => {
    window.noteAtLoad = document.getElementById("note");
    window.tokenAtLoad = document.documentElement.getAttribute("savetoken");
  });

  // A types; clean B shows it with its own elements and token, and the disk's etag.
  const typedAt = Date.now();
  await typeAt(a, "#note", " from A");
  await waitText(b, "#note", "start from A");
  out.arrivalMs = Date.now() - typedAt;
  out.flushA = await flush(a);
  await b.waitForFunction((e) => document.documentElement.getAttribute("documentetag") === e, diskEtag(file));
  out.sameNote = await b.evaluate(() => document.getElementById("note") === window.noteAtLoad);
  await b.click("#button");
  out.clicksB = await b.evaluate(() => window.clicks);
  out.tokenKept = await b.evaluate(() => document.documentElement.getAttribute("savetoken") === window.tokenAtLoad);
  out.etagB = await pageEtag(b);
  out.diskEtag = diskEtag(file);
  out.bDirtyAfterTakeIn = await b.evaluate(() => window.wisp.save.isDirty());

  // B's next edit saves cleanly and reaches A.
  await typeAt(b, "#note", " and B");
  out.flushB = await flush(b);
  out.bannerB = await bannerText(b);
  await waitText(a, "#note", "start from A and B");
  out.diskAfterB = disk(file);

  // Persist controls: B's own typing, then A's, which B shows.
  await typeAt(b, "#name", " from B");
  out.flushNameB = await flush(b);
  await a.waitForFunction(() => document.getElementById("name").value === "first from B", null, { timeout: WAIT_MS });
  out.nameInA = await a.$eval("#name", (e) => e.value);
  await typeAt(a, "#name", " then A");
  out.flushNameA = await flush(a);
  await b.waitForFunction(() => document.getElementById("name").getAttribute("value") === "first from B then A", null,
    { timeout: WAIT_MS });
  out.nameInB = await b.$eval("#name", (e) => e.value);
  out.diskAfterName = disk(file);

  // A types for 5 s: its caret stays, no banner, its echoes are no news.
  await a.evaluate(() => {
    window.bannerSeen = false;
    new MutationObserver(() => {
      if (document.getElementById("wisp-save-banner")) window.bannerSeen = true;
    }).observe(document.body, { childList: true });
  });
  const long = " " + "typing on and on ".repeat(3).trim();
  const before = savesA.n;
  await typeAt(a, "#note", long, Math.ceil(5000 / long.length));
  out.savesWhileTyping = savesA.n - before;
  out.flushLong = await flush(a);
  out.noteA = await textOf(a, "#note");
  out.caretAtEnd = await a.evaluate(() => {
    const s = getSelection();
    const note = document.getElementById("note");
    return s.focusNode !== null && note.contains(s.focusNode) && s.focusOffset === s.focusNode.textContent.length;
  });
  await waitText(b, "#note", long);
  out.bannerSeenA = await a.evaluate(() => window.bannerSeen);
  out.aDirtyAfterEchoes = await a.evaluate(() => window.wisp.save.isDirty());
  const savesAfterTyping = savesA.n;

  // B with unsaved edits (its saves cut off) is told about A's save, not overwritten.
  await b.route("**/_/save/**", (route) => route.abort());
  await typeAt(b, "#note", " dirty B");
  out.savesAAfterTyping = savesA.n - savesAfterTyping;
  await typeAt(a, "#note", " more A");
  out.flushMoreA = await flush(a);
  await waitBanner(b, "page.html was saved in another tab.");
  out.dirtyBanner = await bannerText(b);
  out.noteDirtyB = await textOf(b, "#note");
  // Loading A's page drops B's unsaved edits (and their retries).
  await clickBanner(b, "Load it");
  await waitText(b, "#note", "more A");
  await b.unroute("**/_/save/**");
  out.noteLoadedB = await textOf(b, "#note");
  out.bannerAfterLoad = await bannerText(b);
  out.bDirtyAfterLoad = await b.evaluate(() => window.wisp.save.isDirty());
  out.diskEnd = disk(file);
});
