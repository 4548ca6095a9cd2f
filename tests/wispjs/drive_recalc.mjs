// Runs the hidden recalculation's start-up and evaluation scripts on a page
// of the running program in headless chromium: tab A is evaluated with the
// served entity tag, then tab B (loaded before A saved) the same way, then
// a fresh tab with an entity tag that is not the served one. Prints the
// three results as one JSON line.
//   node drive_recalc.mjs URL SERVED_ETAG
import { drive } from "./browser.mjs";

const [url, served] = process.argv.slice(2);

const startup = `(() => {
  window.print = () => {};
  window.open = () => null;
  let recorded = false;
  document.addEventListener("DOMContentLoaded", () => {
    if (recorded) return;
    recorded = true;
    try {
      window.__wispRecalcSnap = [...document.querySelectorAll('output, [wisp~="no-dirty"]')].map((el) => [
        el, el.textContent, "value" in el ? String(el.value) : ""]);
    } catch {}
  });
})();`;

const evaluation = (expectedEtag, D) => `(async () => {
  const expectedEtag = ${JSON.stringify(expectedEtag)};
  const deadline = performance.now() + ${D};
  const tick = () => new Promise((r) => setTimeout(r, 10));
  while (!window.wisp?.ready && performance.now() < deadline) await tick();
  if (!window.wisp?.ready) return JSON.stringify({ status: "no-wisp" });
  await window.wisp.ready;
  if (document.querySelector("[quarl]")) while (!window.Quarl && performance.now() < deadline) await tick();
  const etag = document.documentElement.getAttribute("documentetag") || "";
  if (expectedEtag && expectedEtag !== etag) return JSON.stringify({ status: "stale-load", servedEtag: etag });
  if (window.wisp?.host?.versions) { try { await window.wisp.host.versions(); } catch {} }
  await new Promise((r) => setTimeout(r, 0));
  await new Promise((r) => requestAnimationFrame(() => r()));
  const quarl = !!document.querySelector("[quarl]") && !!window.Quarl;
  const effects = (window[Symbol.for("wisp.effectsLive")] || 0) > 0;
  const changed = (window.__wispRecalcSnap || []).some(([el, text, value]) =>
    !el.isConnected || el.textContent !== text || ("value" in el ? String(el.value) : "") !== value);
  if (!quarl && !effects && !changed) return JSON.stringify({ status: "cannot-recalc" });
  if (!window.wisp?.save?.force) return JSON.stringify({ status: "no-save" });
  const r = await window.wisp.save.force(() => {}, { quietConflict: true });
  return JSON.stringify({ status: "saved", ok: !!r.ok, code: r.code || "", msgType: r.msgType || "" });
})()`;

const out = {};
await drive(out, async (browser) => {
  const context = await browser.newContext();
  // As in the hidden browser, no live sync: B stays as it was loaded.
  await context.addInitScript(() => delete window.SharedWorker);
  await context.route("**/_/sync**", (route) => route.abort());
  await context.addInitScript(startup);
  const a = await context.newPage();
  const b = await context.newPage();
  await a.goto(url);
  await b.goto(url);
  out.fresh = JSON.parse(await a.evaluate(evaluation(served, 5000)));
  out.stale = JSON.parse(await b.evaluate(evaluation("", 5000)));
  out.staleBanner = await b.evaluate(() => !!document.getElementById("wisp-save-banner"));
  const c = await context.newPage();
  await c.goto(url);
  out.otherTag = JSON.parse(await c.evaluate(evaluation("0000000000000000", 5000)));
});
