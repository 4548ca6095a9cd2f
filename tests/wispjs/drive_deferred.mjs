// Opens a page whose runtime serving deferred: what its own scripts saw while
// it was parsed, whether the runtime counted the page's module script as an
// edit, then types and flushes. Prints one JSON line:
//   {"readyWhileParsing": true, "runtimeRanWhileParsing": false, "servedDefer": true,
//    "readyScript": true, "readyThen": true, "startedFirst": true, "dirtyAtLoad": false,
//    "flush": "ok"}
//   node drive_deferred.mjs URL
import { drive, WAIT_MS } from "./browser.mjs";

const out = {};
await drive(out, async (browser) => {
  const page = await browser.newPage();
  await page.goto(process.argv[2], { waitUntil: "load" });
  Object.assign(
    out,
    await page.evaluate(async () => {
      await window.wisp.ready;
      const tag = document.querySelector('script[src*="/wisp.js"]');
      return {
        readyWhileParsing: window.readyWhileParsing,
        runtimeRanWhileParsing: window.runtimeRanWhileParsing,
        servedDefer: !!tag && tag.hasAttribute("defer") && tag.getAttribute("blocking") === "render",
        readyScript: !!document.getElementById("wisp-runtime-ready"),
        readyThen: window.readyThen === true,
        startedFirst: window.startedFirst === true,
        made: document.getElementById("made").textContent,
        dirtyAtLoad: window.wisp.save.isDirty(),
      };
    }),
  );
  await page.click("#note");
  await page.keyboard.press("End");
  await page.keyboard.type(" typed");
  out.flush = await page.evaluate(
    (ms) => window.wisp.save.flush({ timeoutMs: ms }).then(() => "ok", (e) => String(e)),
    WAIT_MS,
  );
});
