// A page whose policy refuses workers ("worker-src 'none'") in headless
// chromium, with every request to /_/sync aborted, as in the hidden browser:
// wisp.ready and wisp.save.force still work. Prints one JSON line.
//   node drive_no_sync.mjs URL FILE
import { launch, typeAt, disk } from "./browser.mjs";

const [url, file] = process.argv.slice(2);
const browser = await launch();
const out = { syncRequests: 0 };
let bothLanesTried;
const tried = new Promise((r) => (bothLanesTried = r));
try {
  const context = await browser.newContext();
  await context.route("**/_/sync**", (route) => {
    if (++out.syncRequests === 2) bothLanesTried();
    return route.abort();
  });
  const a = await context.newPage();
  const errors = [];
  a.on("pageerror", (e) => errors.push(String(e)));
  await a.goto(url);
  out.ready = await a.evaluate(() => window.wisp.ready.then(() => "ready"));
  await typeAt(a, "#note", " forced");
  out.force = await a.evaluate(() => window.wisp.save.force().then((r) => ({ ok: r.ok, code: r.code })));
  out.disk = disk(file);
  // Both lanes' streams were tried and refused, holding nothing up.
  // The bound's timer is cleared: a pending one would keep node running
  // after the output until it fired.
  let bound;
  await Promise.race([tried, new Promise((r) => (bound = setTimeout(r, 30000)))]);
  clearTimeout(bound);
  out.pageErrors = errors;
} finally {
  await browser.close();
}
console.log(JSON.stringify(out));
