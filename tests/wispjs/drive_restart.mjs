// A tab keeps its page while the core restarts (headless chromium against
// the running program): this script prints "restart" and waits for "go" on
// its input while the test stops the core, rewrites the file and starts the
// core again; once the worker's stream is back, the tab takes in the rewrite
// (the new core finds the file changed since its history's newest version).
// Prints one JSON line.   node drive_restart.mjs URL FILE
import readline from "node:readline";
import { drive, openTab, waitText, diskEtag, pageEtag } from "./browser.mjs";

const [url, file] = process.argv.slice(2);
const lines = readline.createInterface({ input: process.stdin })[Symbol.asyncIterator]();
const out = {};
await drive(out, async (browser) => {
  const a = await openTab(await browser.newContext(), url);
  await a.evaluate(() => {
    window.noteAtLoad = document.getElementById("note");
  });
  console.log("restart");
  for (;;) {
    const { value, done } = await lines.next();
    if (done) throw new Error("input ended before go");
    if (value.trim() === "go") break;
  }
  await waitText(a, "#note", "rewritten while the core was down");
  out.etag = await pageEtag(a);
  out.diskEtag = diskEtag(file);
  out.sameNote = await a.evaluate(() => document.getElementById("note") === window.noteAtLoad);
  out.dirty = await a.evaluate(() => window.wisp.save.isDirty());
});
process.exit();
