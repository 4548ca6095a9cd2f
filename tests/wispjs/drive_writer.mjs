// The page writer that keeps the saved text of the body's nodes between saves
// (src/save-body.js, as the running program serves it), in headless
// chromium: after each change of a table of changes to a page, what it
// writes equals what a save written from scratch holds (also once it has
// filled in its texts in idle time).
// Prints one JSON line: {steps: [{name, equal, got, want}]}.
//   node drive_writer.mjs URL
import { launch } from "./browser.mjs";

const [url] = process.argv.slice(2);
const browser = await launch();
const out = { steps: [] };
try {
  const page = await (await browser.newContext()).newPage();
  await page.goto(url);
  await page.evaluate(() => window.wisp.ready);
  out.steps = await page.evaluate(async () => {
    const runtime = [...document.scripts].find((s) => s.src.includes("/_/wispjs/")).src;
    const { createPageWriter, saveBody } = await import(new URL("src/save-body.js", runtime).href);
    const mapEl = document.getElementById("wisp-runtime-map");
    const map = new Map(JSON.parse(mapEl.textContent).entries.map((e) => [e.local, e.original]));
    document.body.insertAdjacentHTML("beforeend",
      '<section id="s1"><p id="p1">one <b id="b1">bold</b></p><p id="p2" ephemeral="x">two</p></section>' +
      '<section id="s2"><p id="p3">three</p><template id="t"><i>t</i></template></section>' +
      '<noscript><p>scripts &amp; more</p></noscript>text in the body<!--a comment-->' +
      '<div id="s3"><span id="k" wisp="no-save">kept out</span><script src="' + runtime + '"></script></div>');
    const atLoad = new WeakMap();
    for (const el of document.querySelectorAll("[ephemeral]")) atLoad.set(el, el.getAttribute("ephemeral"));
    const words = (el) => atLoad.get(el);
    const writer = createPageWriter(document, map, words);
    const observer = new MutationObserver((r) => writer.touched(r));
    observer.observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });
    const $ = (id) => document.getElementById(id);
    const steps = [
      ["as loaded", () => {}],
      ["deep text", () => ($("b1").firstChild.data = "bolder")],
      ["deep attribute", () => $("p3").setAttribute("class", "c")],
      ["new block", () => $("s1").after(Object.assign(document.createElement("p"), { id: "new", textContent: "new" }))],
      ["block removed", () => $("new").remove()],
      ["moved between blocks", () => $("s2").append($("p1"))],
      ["no-save added inside", () => $("p3").setAttribute("no-save", "")],
      ["no-save taken away", () => $("p3").removeAttribute("no-save")],
      ["ephemeral words", () => $("p2").setAttribute("ephemeral", "y z")],
      ["template content", () => $("t").content.firstChild.textContent = "changed unseen"],
      ["text in the body", () => {
        for (const n of document.body.childNodes) if (n.nodeType === 3 && n.data === "text in the body") n.data = "other text";
      }],
      ["text in the body with marks", () => {
        for (const n of document.body.childNodes) if (n.nodeType === 3 && n.data === "other text") n.data = "a < b & c > d\u00a0e \"f\" 'g'";
        document.body.append(document.createComment(" x < y & z "), "tail & <end>");
      }],
      ["body attribute", () => document.body.setAttribute("data-x", "1")],
      ["html attribute", () => document.documentElement.setAttribute("lang", "en")],
      ["kept-out element edited", () => ($("k").textContent = "still kept out")],
      // Many new nodes: written in one piece, their texts filled in idle time.
      ["many new blocks", () => {
        for (let i = 0; i < 200; i++) document.body.append(Object.assign(document.createElement("p"), { id: "m" + i, textContent: "m" + i }));
      }],
      ["edited after the texts were filled", async () => {
        for (let i = 0; i < 5; i++) await new Promise((r) => requestIdleCallback(r));
        $("m7").textContent = "m7 changed";
        $("m150").setAttribute("ephemeral", "");
      }],
      // The texts of nodes that follow each other are kept joined: nodes
      // added, removed or moved among them, and a body of the same nodes in
      // another order.
      ["a block added among joined texts", () => $("m100").before(Object.assign(document.createElement("p"), { id: "n1", textContent: "n1" }))],
      ["a block taken from among joined texts", () => $("m50").remove()],
      ["blocks swapped among joined texts", () => $("m20").before($("m30"))],
      ["a block edited among joined texts", () => ($("m120").textContent = "m120 changed")],
      ["text split among joined texts", () => {
        const t = document.createTextNode("split text");
        $("m140").after(t);
        t.splitText(5);
      }],
      ["a new body of the same nodes backwards", () => {
        const nodes = [...document.body.childNodes].reverse();
        const fresh = document.createElement("body");
        document.documentElement.replaceChild(fresh, document.body);
        fresh.append(...nodes);
      }],
      // Each save's answer puts its entity tag on the html element: the kept
      // texts stay.
      ["the html element's entity tag", () => document.documentElement.setAttribute("documentetag", "e2")],
      // Texts filled in while all of the page is no-save are written empty:
      // the mark taken away, they are written afresh.
      ...[["body", "wisp", "no-save"], ["html", "no-save", ""]].flatMap(([tag, attr, value]) => {
        const el = () => (tag === "body" ? document.body : document.documentElement);
        return [
          [`${tag} made no-save (${attr}) while new texts are filled`, async () => {
            for (let i = 0; i < 100; i++) document.body.append(Object.assign(document.createElement("p"), { textContent: tag + i }));
            writer.touched(observer.takeRecords());
            writer.write();
            el().setAttribute(attr, value);
            writer.touched(observer.takeRecords());
            for (let i = 0; i < 5; i++) await new Promise((r) => requestIdleCallback(r));
          }],
          [`${tag} no longer no-save (${attr})`, () => el().removeAttribute(attr)],
        ];
      }),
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
    return results;
  });
} finally {
  await browser.close();
}
console.log(JSON.stringify(out));
