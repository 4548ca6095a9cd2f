// The page writer fills in its kept texts, and joins them into runs, in
// idle time from when it is made on a loaded page (src/save-body.js, as the
// running program serves it), in headless chromium: the first write after
// that is made of them (a change it was never told of is not in it), and
// once told of changes it writes what a save written from scratch holds.
// Prints one JSON line: {steps: [{name, equal, got, want}], unreported:
// {old, changed}} (unreported: whether the first write held the node's text
// as it was when filled, and as it was changed untold).
//   node drive_filled.mjs URL
import { launch } from "./browser.mjs";

const [url] = process.argv.slice(2);
const browser = await launch();
const out = { steps: [] };
try {
  const page = await (await browser.newContext()).newPage();
  await page.goto(url);
  await page.evaluate(() => window.wisp.ready);
  Object.assign(out, await page.evaluate(async () => {
    const runtime = [...document.scripts].find((s) => s.src.includes("/_/wispjs/")).src;
    const { createPageWriter, saveBody } = await import(new URL("src/save-body.js", runtime).href);
    const mapEl = document.getElementById("wisp-runtime-map");
    const map = new Map(JSON.parse(mapEl.textContent).entries.map((e) => [e.local, e.original]));
    // More nodes than a write leaves to idle time, and more than one run.
    for (let i = 0; i < 700; i++)
      document.body.append(Object.assign(document.createElement("p"), { id: "f" + i, textContent: "f" + i + " & <" + i + ">" }), "\n");
    document.body.append(Object.assign(document.createElement("template"), { innerHTML: "<i>t</i>" }));
    const atLoad = new WeakMap();
    const words = (el) => atLoad.get(el);
    const writer = createPageWriter(document, map, words);
    const observer = new MutationObserver((r) => writer.touched(r));
    observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
    const idle = async () => {
      for (let i = 0; i < 20; i++) await new Promise((r) => requestIdleCallback(r));
    };
    const $ = (id) => document.getElementById(id);
    await idle();
    // A change the writer is never told of: its first write has the node
    // as it was filled in.
    observer.disconnect();
    $("f300").textContent = "untold";
    const first = writer.write();
    const unreported = { old: first.includes(">f300 &amp; &lt;300&gt;<"), changed: first.includes(">untold<") };
    $("f300").textContent = "f300 & <300>";
    observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
    const steps = [
      ["as filled", () => {}],
      ["a block edited inside a run made in idle time", () => ($("f10").textContent = "f10 changed")],
      ["a block added between runs made in idle time", () => $("f256").before(Object.assign(document.createElement("p"), { textContent: "between" }))],
      ["a block removed, then the runs remade in idle time", async () => {
        $("f500").remove();
        writer.touched(observer.takeRecords());
        writer.write();
        await idle();
      }],
      ["edited after the runs were remade", () => ($("f600").textContent = "f600 changed")],
    ];
    const results = [];
    for (const [name, change] of steps) {
      await change();
      writer.touched(observer.takeRecords());
      const got = writer.write();
      const want = saveBody(document, map, words);
      results.push({ name, equal: got === want, got: got === want ? "" : got, want: got === want ? "" : want });
    }
    observer.disconnect();
    return { steps: results, unreported };
  }));
} finally {
  await browser.close();
}
console.log(JSON.stringify(out));
