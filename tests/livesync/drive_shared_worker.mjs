// Two tabs of one page in headless chromium share one "wisp-sync" worker:
// a snapshot posted by tab A reaches hidden tab B; the test restarts the
// core (this script prints "restart" and waits for "go" on its input), the
// worker reconnects by itself and the next snapshot arrives. Prints one JSON
// line.   node drive_shared_worker.mjs URL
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
    await p.waitForFunction(() => window.cursor !== undefined, null, { timeout: 30000 });
  }
  await b.evaluate(() => window.hide());
  const cdp = await browser.newBrowserCDPSession();
  const { targetInfos } = await cdp.send("Target.getTargets");
  out.workers = targetInfos.filter((t) => t.type === "shared_worker").map((t) => new URL(t.url).pathname);

  out.relay = await a.evaluate(() => window.relay("<p>from A</p>"));
  await b.waitForFunction(() => window.seen.includes("<p>from A</p>"), null, { timeout: 30000 });
  out.first = await b.evaluate(() => window.seen.slice());

  console.log("restart");
  await waitFor("go");
  const reopened = () => {
    const i = window.states.lastIndexOf("connecting");
    return i >= 0 && window.states.indexOf("open", i) > i;
  };
  await a.waitForFunction(reopened, null, { timeout: 60000 });
  await b.waitForFunction(reopened, null, { timeout: 60000 });
  out.relayAfter = await a.evaluate(() => window.relay("<p>after restart</p>"));
  await b.waitForFunction(() => window.seen.includes("<p>after restart</p>"), null, { timeout: 30000 });
  out.second = await b.evaluate(() => window.seen.slice());
  out.states = await b.evaluate(() => window.states.slice());
}, () => {
  // An open input would keep node running after the last line.
  input.close();
  process.stdin.destroy();
});
