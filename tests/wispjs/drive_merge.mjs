// The runtime's node-by-node merge (src/page-merge.js, as the running
// program serves it) on a table of page pairs, in headless chromium: after
// the merge the page equals the new copy apart from the live elements it
// keeps, and the elements that did not change are the same objects.
// Prints one JSON line: {cases: [{name, equal, kept, ...}]}.
//   node drive_merge.mjs URL
import { launch } from "./browser.mjs";

const [url] = process.argv.slice(2);

// [name, current page, new page, ids of elements that must stay the same objects]
const cases = [
  ["first item removed", "<ul><li id=a>1</li><li id=b>2</li><li id=c>3</li></ul>",
    "<ul><li id=b>2</li><li id=c>3</li></ul>", ["b", "c"]],
  ["items moved", "<ul><li id=a>1</li><li id=b>2</li><li id=c>3</li></ul>",
    "<ul><li id=c>3</li><li id=a>1</li><li id=b>2</li></ul>", ["a", "b", "c"]],
  ["items without ids edited", "<ol id=o><li>x</li><li>y</li><li>z</li></ol>", "<ol id=o><li>x</li><li>y!</li><li>z</li><li>w</li></ol>", ["o"]],
  ["deep text change", "<div id=a><section id=s><p id=p>old <b id=b>bold</b> tail</p></section></div>",
    "<div id=a><section id=s><p id=p>new <b id=b>bold</b> tail</p></section></div>", ["a", "s", "p", "b"]],
  ["attributes", "<p id=p class=x data-k=1 title=t>t</p><svg id=g><use id=u xlink:href=#one></use></svg>",
    "<p id=p class=y lang=en title=t>t</p><svg id=g><use id=u xlink:href=#two></use></svg>", ["p", "g", "u"]],
  ["kept live elements", "<div id=k wisp='no-save'>mine</div><p id=p>a</p><div id=k2 no-snapshot>x</div><!--fernwick-banner--><div id=card wisp='no-save no-snapshot no-watch'>card</div><!--/fernwick-banner-->",
    "<p id=p>b</p><div id=k3 wisp=no-save>theirs</div>", ["k", "p", "k2", "card"]],
  ["template and comments", "<template id=t><b>one</b></template><!--c1--><p id=p>x</p>",
    "<template id=t><i>two</i></template><!--c2--><p id=p>x</p>", ["t", "p"]],
  ["element replaced by another kind", "<div id=d><span id=s>a</span></div>", "<div id=d><em>a</em></div>", ["d"]],
  ["ephemeral values stay", "<input id=e ephemeral value=typed><p id=p>1</p>", "<input id=e ephemeral><p id=p>2</p>", ["e", "p"]],
  ["head and body", "<title>one</title><script id=rt src=/x.js></script>", "<title>two</title><script id=rt src=/x.js></script><p>new</p>", ["rt"]],
];

const browser = await launch();
const out = { cases: [] };
try {
  const page = await (await browser.newContext()).newPage();
  await page.goto(url);
  await page.evaluate(() => window.wisp.ready);
  out.cases = await page.evaluate(async (cases) => {
    const runtime = [...document.scripts].find((s) => s.src.includes("/_/wispjs/")).src;
    const { mergePage, isKeptLive } = await import(new URL("src/page-merge.js", runtime).href);
    const p = new DOMParser();
    const wrap = (body) =>
      `<!DOCTYPE html><html savetoken=tok fernwicktoken=ft data-wisp-app=app documentetag=old><head></head><body>${body}</body></html>`;
    // The page as a save would see it: kept live elements left out.
    const saved = (doc) => {
      const root = doc.documentElement.cloneNode(true);
      const walker = doc.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_COMMENT);
      const gone = [];
      for (let n = walker.nextNode(); n; n = walker.nextNode()) if (isKeptLive(n)) gone.push(n);
      for (const n of gone) n.remove();
      for (const a of ["savetoken", "fernwicktoken", "data-wisp-app", "documentetag"]) root.removeAttribute(a);
      for (const e of root.querySelectorAll("[ephemeral]")) e.removeAttribute("value");
      for (const t of root.querySelectorAll("template")) t.setAttribute("data-content", t.innerHTML);
      // Attributes in one order: a merge appends the ones it adds.
      for (const e of [root, ...root.querySelectorAll("*")]) {
        const attrs = [...e.attributes].map((a) => [a.namespaceURI, a.name, a.value]).sort((x, y) => (x[1] < y[1] ? -1 : 1));
        for (const [ns, name] of attrs) ns ? e.removeAttributeNS(ns, name.split(":").pop()) : e.removeAttribute(name);
        for (const [ns, name, value] of attrs) ns ? e.setAttributeNS(ns, name, value) : e.setAttribute(name, value);
      }
      return root.outerHTML;
    };
    return cases.map(([name, before, after, ids]) => {
      const cur = p.parseFromString(wrap(before), "text/html");
      const next = p.parseFromString(`<!DOCTYPE html><html><head></head><body>${after}</body></html>`, "text/html");
      const objects = Object.fromEntries(ids.map((id) => [id, cur.getElementById(id)]));
      const eph = cur.getElementById("e");
      if (eph) eph.value = "typed by hand";
      mergePage(cur, next, new Map());
      const root = cur.documentElement;
      return {
        name,
        equal: saved(cur) === saved(next),
        got: saved(cur),
        want: saved(next),
        kept: ids.filter((id) => cur.getElementById(id) !== objects[id]),
        rootMarks: ["savetoken", "fernwicktoken", "data-wisp-app", "documentetag"].map((a) => root.getAttribute(a)).join(","),
        ephemeralValue: eph ? eph.value : null,
        keptOrder: [...cur.body.children].map((e) => e.id || e.localName).join(","),
      };
    });
  }, cases);
} finally {
  await browser.close();
}
console.log(JSON.stringify(out));
