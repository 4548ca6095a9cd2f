// Opens a page whose runtime serving deferred or put inline: what its own
// scripts saw while it was parsed, how serving changed the runtime's tag,
// how many requests the page made for the runtime, whether the runtime
// counted the page's module script as an edit, then types and flushes.
// Prints one JSON line:
//   {"readyWhileParsing": true, "runtimeRanWhileParsing": false, "servedDefer": true,
//    "servedInline": false, "runtimeRequests": 1, "readyScript": true, "readyThen": true,
//    "startedFirst": true, "dirtyAtLoad": false, "flush": "ok"}
//   node drive_deferred.mjs URL
import { drive, WAIT_MS } from "./browser.mjs";

const out = {};
await drive(out, async (browser) => {
  const page = await browser.newPage();
  let runtimeRequests = 0;
  page.on("request", (r) => r.url().includes("/_/wispjs/") && runtimeRequests++);
  await page.goto(process.argv[2], { waitUntil: "load" });
  Object.assign(
    out,
    await page.evaluate(async () => {
      await window.wisp.ready;
      const tag = document.querySelector('script[src*="/_/wispjs/"]');
      const ready = document.getElementById("wisp-runtime-ready");
      return {
        readyWhileParsing: window.readyWhileParsing,
        runtimeRanWhileParsing: window.runtimeRanWhileParsing,
        servedDefer: !!tag && tag.hasAttribute("defer") && tag.getAttribute("blocking") === "render",
        servedInline: !!tag && tag.hasAttribute("nomodule") && !tag.hasAttribute("defer") && !!ready &&
          ready.textContent.includes("// WispJS "),
        readyScript: !!ready,
        readyThen: window.readyThen === true,
        startedFirst: window.startedFirst === true,
        made: document.getElementById("made").textContent,
        dirtyAtLoad: window.wisp.save.isDirty(),
      };
    }),
  );
  out.runtimeRequests = runtimeRequests;
  await page.click("#note");
  await page.keyboard.press("End");
  await page.keyboard.type(" typed");
  out.flush = await page.evaluate(
    (ms) => window.wisp.save.flush({ timeoutMs: ms }).then(() => "ok", (e) => String(e)),
    WAIT_MS,
  );
});
