// window.wisp.data in headless chromium against the running program: a
// write right after typing stores the typing first and fulfils once the tab
// shows the written values; the next keystroke saves cleanly; reads; a
// refused write; a program's ?recalculate=wait write gets the tab's "busy"
// note. Prints one JSON line.   node drive_data.mjs URL FILE PORT SITE_HOST
import http from "node:http";
import { launch, openTab, typeAt, flush, bannerText, disk, diskEtag } from "./browser.mjs";

const [url, file, port, siteHost] = process.argv.slice(2);
const path = new URL(url).pathname;

// A program's write: no Origin, no Sec-Fetch-Site.
function programWrite(query, body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port: Number(port), method: "POST", path: "/_/api" + path + query,
      headers: { Host: siteHost, "Content-Type": "application/json" } }, (res) => {
      let text = "";
      res.on("data", (c) => (text += c));
      res.on("end", () => resolve({ status: res.statusCode, body: text }));
    });
    req.on("error", reject);
    req.end(body);
  });
}

const browser = await launch();
const out = {};
try {
  const context = await browser.newContext();
  const a = await openTab(context, url);
  const saves = [];
  a.on("request", (r) => r.url().includes("/_/save/") && saves.push(r.headers()["if-match"]));

  // Typing, then at once a write.
  await typeAt(a, "#note", " typed");
  out.write = await a.evaluate(async () => {
    const answer = await window.wisp.data.write({ a: "7" });
    return { answer, shown: document.getElementById("a").textContent, note: document.getElementById("note").textContent,
      etag: document.documentElement.getAttribute("documentetag"), dirty: window.wisp.save.isDirty() };
  });
  out.diskEtagAfterWrite = diskEtag(file);
  out.diskAfterWrite = disk(file);

  // The next keystroke saves with the written page's etag.
  const savesBefore = saves.length;
  await typeAt(a, "#note", " more");
  out.flushAfterWrite = await flush(a);
  out.ifMatchAfterWrite = saves[savesBefore];
  out.bannerAfterWrite = await bannerText(a);
  out.diskAfterMore = disk(file);

  out.read = await a.evaluate(() => window.wisp.data.read());
  out.readMeta = await a.evaluate(() => window.wisp.data.read("meta"));
  out.diskEtagAtRead = diskEtag(file);
  out.refused = await a.evaluate(() =>
    window.wisp.data.write({ nothere: "1" }).then(() => "written", (e) => ({ status: e.status, body: e.body })));

  // A program's write that waits for recalculation: the tab says it is busy.
  const note = a.waitForRequest((r) => r.url().includes("/_/recalc/") && r.method() === "POST");
  const written = programWrite("?recalculate=wait&meta", JSON.stringify({ b: "5" }));
  const req = await note;
  const resp = await req.response();
  out.note = { body: req.postData(), contentType: req.headers()["content-type"], status: resp ? resp.status() : 0,
    cookie: req.headers()["cookie"] || "" };
  out.programWrite = await written;
  out.diskEtagAfterProgram = diskEtag(file);
  await a.waitForFunction(() => document.getElementById("b").textContent === "5", null, { timeout: 30000 });
  out.etagAfterProgram = await a.evaluate(() => document.documentElement.getAttribute("documentetag"));
} finally {
  await browser.close();
}
console.log(JSON.stringify(out));
