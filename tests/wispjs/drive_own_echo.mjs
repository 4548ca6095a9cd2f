// A tab's own saves come back to it without their page (headless chromium
// against the running program): a tab alone on the origin's shared worker
// names the worker's stream in its saves and hears of each save without the
// page, while a tab of another browser context gets the page; a second tab
// of the same context makes the first name no stream (both still follow
// the page, the first told of its own save by the worker without the page);
// the tab's own streams (no shared worker) are named by its resume id.
// Prints one JSON line.   node drive_own_echo.mjs URL FILE
import { drive, openTab, insertAt, waitText, flush, diskEtag, pageEtag, bannerText, WAIT_MS } from "./browser.mjs";

const [url, file] = process.argv.slice(2);

// Keeps every live-sync frame the page's handlers get, through the worker's
// ports or the page's own event streams.
function keepFrames() {
  window.__frames = [];
  const wrap = (proto, keep) => {
    const d = Object.getOwnPropertyDescriptor(proto, "onmessage");
    Object.defineProperty(proto, "onmessage", {
      configurable: true,
      get: d.get,
      set(fn) {
        d.set.call(this, typeof fn !== "function" ? fn : function (e) {
          const text = keep(e);
          if (typeof text === "string") window.__frames.push(text);
          return fn.call(this, e);
        });
      },
    });
  };
  wrap(MessagePort.prototype, (e) => (e.data && e.data.type === "frame" ? e.data.data : null));
  wrap(EventSource.prototype, (e) => e.data);
}

// The save ids and Save-Stream values of a tab's saves, in order.
function watchSaves(page) {
  const saves = [];
  page.on("request", (r) => {
    if (!r.url().includes("/_/save/") || r.method() !== "POST") return;
    const h = r.headers();
    saves.push({ id: h["save-id"] || "", stream: h["save-stream"] || "" });
  });
  return saves;
}

// The frames a tab got that name saveId: whether each carries the page.
const framesOf = (page, saveId) =>
  page.evaluate((id) => window.__frames.filter((t) => t.includes('"saveId":"' + id + '"')).map((t) => ({
    html: t.includes('"html":'),
    size: t.length,
  })), saveId);

// Puts text into a at once (one input, so one save however slowly the
// browser goes), waits for its save and for each of others to show it;
// what a sent and what each tab got for that save.
async function saveAndFollow(a, saves, text, others) {
  const n = saves.length;
  await insertAt(a, "#note", text);
  const flushed = await flush(a);
  for (const o of others) await waitText(o, "#note", text);
  const save = saves.at(-1) || { id: "", stream: "" };
  // The frames of the save reach every tab (the saving one too) soon after.
  for (const p of [a, ...others])
    await p.waitForFunction((id) => window.__frames.some((t) => t.includes('"saveId":"' + id + '"')), save.id,
      { timeout: WAIT_MS });
  const got = { flushed, sent: saves.length - n, stream: save.stream, own: await framesOf(a, save.id), others: [] };
  for (const o of others) got.others.push(await framesOf(o, save.id));
  return got;
}

const out = {};
await drive(out, async (browser) => {
  const context = await browser.newContext();
  await context.addInitScript(keepFrames);
  const elsewhere = await browser.newContext();
  await elsewhere.addInitScript(keepFrames);
  const a = await openTab(context, url);
  const c = await openTab(elsewhere, url);
  const saves = watchSaves(a);
  out.errors = [];
  for (const [name, p] of [["A", a], ["C", c]]) p.on("pageerror", (e) => out.errors.push(name + ": " + String(e)));

  // A alone on its context's worker.
  out.alone = await saveAndFollow(a, saves, " alone", [c]);
  // B joins A's worker: A names no stream; both follow.
  const b = await openTab(context, url);
  b.on("pageerror", (e) => out.errors.push("B: " + String(e)));
  out.shared = await saveAndFollow(a, saves, " shared", [b, c]);
  // B leaves: A names the stream again.
  await b.close();
  out.again = await saveAndFollow(a, saves, " again", [c]);
  out.etagA = await pageEtag(a);
  out.diskEtag = diskEtag(file);
  out.dirtyA = await a.evaluate(() => window.wisp.save.isDirty());
  out.bannerA = await bannerText(a);
  out.bannerC = await bannerText(c);
  await context.close();

  // A tab following its own streams (no shared worker).
  const own = await browser.newContext();
  await own.addInitScript(() => delete window.SharedWorker);
  await own.addInitScript(keepFrames);
  const d = await openTab(own, url);
  const dSaves = watchSaves(d);
  d.on("pageerror", (e) => out.errors.push("D: " + String(e)));
  out.streams = await saveAndFollow(d, dSaves, " streams", [c]);
  out.etagD = await pageEtag(d);
  out.diskEtagEnd = diskEtag(file);
  out.dirtyD = await d.evaluate(() => window.wisp.save.isDirty());
  out.bannerD = await bannerText(d);
});
