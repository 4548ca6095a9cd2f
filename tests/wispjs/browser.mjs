// What the live-copy drivers share: headless chromium, tabs of the page
// under test, typing, waiting for conditions, the page on disk.
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const { chromium } = require("playwright-core");

// Generous bound for every wait on a condition.
export const WAIT_MS = 30000;

export function launch() {
  const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update",
    "--disable-sync"];
  if (process.getuid && process.getuid() === 0) args.unshift("--no-sandbox");
  return chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
}

// Runs steps(browser) in a fresh headless chromium, then prints out as one
// JSON line. An error of the steps goes to out.error and fails the run;
// finish, when given, runs before the browser closes, after an error too.
export async function drive(out, steps, finish) {
  const browser = await launch();
  try {
    await steps(browser);
  } catch (e) {
    out.error = String(e);
    process.exitCode = 1;
  } finally {
    if (finish) await finish();
    await browser.close();
  }
  console.log(JSON.stringify(out));
}

// A tab of url whose runtime is ready and follows both live-sync lanes;
// page.savesSent counts its save requests from the start.
export async function openTab(context, url) {
  const page = await context.newPage();
  page.savesSent = 0;
  page.on("request", (r) => r.url().includes("/_/save/") && r.method() === "POST" && page.savesSent++);
  await page.goto(url);
  await page.evaluate(() => window.wisp.ready.then(() => window.wisp.live.joined).then(() => true));
  return page;
}

// The caret at the end of the element selector names, in the tab in front
// (a tab behind others has its timers slowed down).
async function caretAtEnd(page, selector) {
  await page.bringToFront();
  await page.click(selector);
  await page.keyboard.press("End");
}
// Types text there.
export async function typeAt(page, selector, text, delay = 0) {
  await caretAtEnd(page, selector);
  await page.keyboard.type(text, { delay });
}
// As typeAt, the text put in as one input (so one edit, however slowly the
// browser goes).
export async function insertAt(page, selector, text) {
  await caretAtEnd(page, selector);
  await page.keyboard.insertText(text);
}

export const textOf = (page, selector) => page.$eval(selector, (e) => e.textContent);
export const waitText = (page, selector, part) =>
  page.waitForFunction(([s, p]) => document.querySelector(s)?.textContent.includes(p), [selector, part], {
    timeout: WAIT_MS,
  });
export const bannerText = (page) =>
  page.evaluate(() => document.querySelector("#wisp-save-banner .wisp-save-banner-text")?.textContent || "");
export const waitBanner = (page, text) =>
  page.waitForFunction(
    (t) => document.querySelector("#wisp-save-banner .wisp-save-banner-text")?.textContent === t, text,
    { timeout: WAIT_MS });
export const clickBanner = (page, label) =>
  page.evaluate((l) => [...document.querySelectorAll("#wisp-save-banner button")].find((b) => b.textContent === l).click(), label);
export const flush = (page, timeoutMs = 20000) =>
  page.evaluate((t) => window.wisp.save.flush({ timeoutMs: t }).then(() => "ok", (e) => "rejected: " + e.message), timeoutMs);

export const disk = (file) => readFileSync(file, "utf8");
// The entity tag of the bytes on disk, as the server computes it.
export const diskEtag = (file) => createHash("sha256").update(readFileSync(file)).digest("hex").slice(0, 16);
export const pageEtag = (page) => page.evaluate(() => document.documentElement.getAttribute("documentetag"));

