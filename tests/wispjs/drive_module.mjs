// The runtime loaded as a module script (headless chromium against the
// running program): wisp.ready resolves, the runtime comes in one request,
// and typing saves. Prints one JSON line.   node drive_module.mjs URL
import { drive, typeAt, flush } from "./browser.mjs";

const [url] = process.argv.slice(2);
const out = { runtimeRequests: [] };
await drive(out, async (browser) => {
  const page = await browser.newPage();
  page.on("request", (r) => r.url().includes("/_/wispjs/") && out.runtimeRequests.push(new URL(r.url()).pathname));
  await page.goto(url);
  out.ready = await page.evaluate(() =>
    Promise.race([
      new Promise((r) => {
        const check = () => (window.wisp && window.wisp.ready ? window.wisp.ready.then(() => r("ready")) : setTimeout(check, 10));
        check();
      }),
      new Promise((r) => setTimeout(() => r("not ready in 20 s"), 20000)),
    ]));
  if (out.ready !== "ready") return;
  await typeAt(page, "#note", " typed");
  out.flush = await flush(page);
});
