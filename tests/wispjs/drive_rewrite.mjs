// A file emptied and written again by another program under a tab with
// unsaved edits (headless chromium against the running program). The tab's
// "Save mine" meets the emptying (409); the rewrite lands right after that
// answer. The tab then offers the choices of a conflict: in a
// first round "Save mine" writes the tab's page, in a second "Keep theirs"
// takes in the file's, and saving goes on after each. Prints one JSON line.
//   node drive_rewrite.mjs URL FILE [SCREENSHOT-DIR]
import { truncateSync, writeFileSync } from "node:fs";
import { drive, openTab, typeAt, textOf, waitText, waitBanner, clickBanner, bannerText, flush, disk, diskEtag,
  pageEtag, WAIT_MS } from "./browser.mjs";

const [url, file, shots] = process.argv.slice(2);
const withNote = (text, note) =>
  text.replace(/<div id="note"[^>]*>[^<]*<\/div>/, `<div id="note" contenteditable="">${note}</div>`);
const conflict = "page.html changed since you last loaded it. Your version was not saved.";
const rewritten = "page.html was written again on disk while your changes were not saved.";
const out = {};
let a = null;
await drive(out, async (browser) => {
  const context = await browser.newContext();
  a = await openTab(context, url);
  let rewrite = null;
  // The other program writes the file again as soon as the save route has
  // refused the tab's save over the emptied file (well before the emptying
  // would be believed).
  a.on("response", (r) => {
    if (rewrite && r.status() === 409 && r.url().includes("/_/save/")) {
      writeFileSync(file, rewrite);
      rewrite = null;
    }
  });
  // Saves the tab sends in the current round.
  let posts = 0;
  a.on("request", (r) => {
    if (r.method() === "POST" && r.url().includes("/_/save/")) posts += 1;
  });
  const buttons = () => a.evaluate(() => [...document.querySelectorAll("#wisp-save-banner button")].map((b) => b.textContent));

  // The program answers 409 only while it waits to believe the emptied file
  // (from when it sees the truncation until a few seconds later): a save
  // that comes before it saw the truncation is written over the empty file.
  // Then the round begins again, its edit a little later each time. On a
  // loaded machine the rewrite may also reach the program only after it
  // believed the emptying and told the tab, which then writes its page over
  // the empty file at once (a third save in the round): that round is
  // settled by taking in the file and begun again too.
  async function round(note, theirs) {
    for (let attempt = 0; attempt < 8; attempt++) {
      rewrite = withNote(disk(file), theirs);
      posts = 0;
      truncateSync(file, 0);
      await new Promise((r) => setTimeout(r, 300 * attempt));
      out.stage = "conflict " + note;
      const got = await a.evaluate(async ([text, want]) => {
        document.getElementById("note").textContent = text;
        const first = await window.wisp.save.force();
        const shown = () => document.querySelector("#wisp-save-banner .wisp-save-banner-text")?.textContent;
        // Written over the empty file before the program saw it emptied.
        if (first && first.ok && !shown()) return "saved";
        if (shown() !== want) return "no conflict notice: " + shown();
        [...document.querySelectorAll("#wisp-save-banner button")].find((b) => b.textContent === "Save mine").click();
        await window.wisp.save.flush({ timeoutMs: 30000 }).catch(() => {});
        return document.getElementById("wisp-save-banner")?.getAttribute("data-kind") || "saved";
      }, [note, conflict]);
      out.attempts = (out.attempts || 0) + 1;
      if (got === "saved") continue;
      out.stage = "rewritten " + note + " after " + got;
      const until = Date.now() + WAIT_MS;
      while (Date.now() < until && posts <= 2 && (await bannerText(a)) !== rewritten)
        await new Promise((r) => setTimeout(r, 50));
      if ((await bannerText(a)) === rewritten) {
        out.stage = "";
        return buttons();
      }
      if (posts <= 2) throw new Error("no rewritten notice after " + got + ": " + (await bannerText(a)));
      out.lateRewrites = (out.lateRewrites || 0) + 1;
      await settleLate();
    }
    throw new Error("the program never refused a save over the emptied file");
  }

  // After a late rewrite: the tab follows the file again, clean.
  async function settleLate() {
    const until = Date.now() + WAIT_MS;
    while (Date.now() < until) {
      await a.evaluate(() => {
        const all = [...document.querySelectorAll("#wisp-save-banner button")];
        for (const label of ["Load it", "Keep theirs", "Save mine"]) {
          const b = all.find((x) => x.textContent === label);
          if (b) return b.click();
        }
      });
      const clean = await a.evaluate(() => !window.wisp.save.isDirty() && !document.getElementById("wisp-save-banner"));
      if (clean && (await pageEtag(a)) === diskEtag(file)) return;
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error("the tab did not settle after a late rewrite: " + (await bannerText(a)));
  }

  out.buttonsFirst = await round("start mine", "theirs first");
  // The notice stands first in the body, above the page's first lines
  // (covering none of them), and comes before the page in the focus order.
  out.bannerPlace = await a.evaluate(() => {
    const banner = document.getElementById("wisp-save-banner");
    const note = document.getElementById("note");
    return {
      first: document.body.firstElementChild === banner,
      clear: banner.getBoundingClientRect().bottom <= note.getBoundingClientRect().top,
    };
  });
  // From the page's first editable element, one step back is the notice.
  await a.focus("#note");
  await a.keyboard.press("Shift+Tab");
  out.focusBeforeNote = await a.evaluate(() => document.activeElement?.textContent || "");
  if (shots) {
    for (const width of [360, 1280]) {
      await a.setViewportSize({ width, height: 640 });
      await a.screenshot({ path: `${shots}/banner-rewritten-${width}.png` });
    }
  }
  await clickBanner(a, "Save mine");
  await a.waitForFunction(() => !document.getElementById("wisp-save-banner"), null, { timeout: WAIT_MS });
  out.flushAfterMine = await flush(a);
  out.diskAfterMine = disk(file);
  out.etagAfterMine = await pageEtag(a);
  out.diskEtagAfterMine = diskEtag(file);

  out.buttonsSecond = await round("start again", "theirs second");
  await clickBanner(a, "Keep theirs");
  await waitText(a, "#note", "theirs second");
  out.noteAfterTheirs = await textOf(a, "#note");
  out.dirtyAfterTheirs = await a.evaluate(() => window.wisp.save.isDirty());
  out.bannerAfterTheirs = await bannerText(a);
  await typeAt(a, "#note", " then typed");
  out.flushAfterTheirs = await flush(a);
  out.diskEnd = disk(file);
}, async () => {
  if (out.error && a) out.bannerAtError = await bannerText(a).catch(String);
});
