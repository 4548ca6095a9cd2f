// Two tabs of one served page in headless chromium share one "wisp-sync"
// worker: a snapshot relayed by tab A reaches hidden tab B; the test
// restarts the core (this script prints "restart" and waits for "go"), B's
// worker is told to resync and the next relay arrives; the data worker
// answers "gone". Prints one JSON line.   node drive_served_worker.mjs URL
import readline from "node:readline";
import { drive } from "../wispjs/browser.mjs";

const [url] = process.argv.slice(2);
const input = readline.createInterface({ input: process.stdin });
const lines = input[Symbol.asyncIterator]();
const waitFor = async (word) => {
  for (;;) {
    const { value, done } = await lines.next();
    if (done) throw new Error("input ended before " + word);
    if (value.trim() === word) return;
  }
};

const out = {};
await drive(out, async (browser) => {
  const context = await browser.newContext();
  const a = await context.newPage();
  const b = await context.newPage();
  for (const p of [a, b]) {
    await p.goto(url);
    await p.waitForFunction(() => window.cursors.length > 0, null, { timeout: 30000 });
  }
  await b.evaluate(() => window.hide());
  const cdp = await browser.newBrowserCDPSession();
  const { targetInfos } = await cdp.send("Target.getTargets");
  out.workers = targetInfos.filter((t) => t.type === "shared_worker").map((t) => new URL(t.url).pathname).sort();

  out.relay = await a.evaluate(() => window.relay("<html><body>from A</body></html>"));
  await b.waitForFunction(() => window.seen.includes("<html><body>from A</body></html>"), null, { timeout: 30000 });
  await a.waitForFunction(() => window.dataGone === true, null, { timeout: 30000 });
  out.dataGone = true;

  console.log("restart");
  await waitFor("go");
  await b.waitForFunction(() => window.cursors.some((c) => c.resync), null, { timeout: 60000 });
  out.resync = await b.evaluate(() => window.cursors.filter((c) => c.resync).length);
  out.relayAfter = await a.evaluate(() => window.relay("<html><body>after restart</body></html>"));
  await b.waitForFunction(() => window.seen.includes("<html><body>after restart</body></html>"), null,
                          { timeout: 30000 });
  out.seen = await b.evaluate(() => window.seen.slice());
}, () => {
  input.close();
  process.stdin.destroy();
});
