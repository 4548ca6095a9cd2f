// The versions of a document in a served (trusted) folder, in headless
// chromium against the running program as a person meets them: typed in
// the dashboard's address, followed the Recent link of the document, saw
// its versions, loaded the same page afresh, and restored the oldest one.
// Prints what it saw as one JSON line; the caller reads the disk.
//   node drive_served_versions.mjs DASHBOARD-ADDRESS DOCUMENT-NAME MISSING-FOLDER SHOTS
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { drive, WAIT_MS } from "../wispjs/browser.mjs";

const [address, docName, missingFolder, shots] = process.argv.slice(2);
const wait = { timeout: WAIT_MS };
const out = {};
mkdirSync(shots, { recursive: true });

let page = null;
await drive(
  out,
  async (browser) => {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
    page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(String(e)));
    const versionIds = () => page.evaluate(() => [...document.querySelectorAll("[data-version]")].map((li) => li.dataset.version));
    const api = (method, path, headers = {}) =>
      page.evaluate(
        async ([m, p, h]) => {
          const token = document.querySelector('meta[name="workspace-token"]').content;
          const r = await fetch(p, { method: m, headers: { "X-Workspace-Token": token, ...h } });
          return { status: r.status, body: await r.text() };
        },
        [method, path, headers],
      );

    // Typed in: the program lets the person in and shows the summary.
    await page.goto(address);
    await page.waitForFunction(() => document.getElementById("content")?.innerText.includes("Recent documents"), null, wait);
    const snapshot = JSON.parse((await api("GET", "/api/app/snapshot")).body);
    const gone = snapshot.folders.find((f) => f.path === missingFolder);
    out.missingState = gone ? gone.state : "not listed";

    // Recent, then the document's link.
    await page.click("nav >> text=Recent");
    await page.waitForSelector(`a >> text=${docName}`, wait);
    await page.click(`a >> text=${docName}`);
    await page.waitForFunction(() => location.pathname.endsWith("/document"), null, wait);
    out.followed = await page.evaluate(() => location.pathname + location.search);
    await page.waitForFunction(() => document.querySelectorAll("[data-version]").length >= 2, null, wait);
    out.listed = await versionIds();
    out.heading = await page.textContent("h1");
    await page.screenshot({ path: join(shots, "served-versions.png") });

    // The same page loaded afresh lists the same versions.
    await page.goto(new URL(out.followed, address).href);
    await page.waitForFunction((n) => document.querySelectorAll("[data-version]").length >= n, out.listed.length, wait);
    out.reloaded = await versionIds();

    // Each one's text, newest first; then restoring the oldest.
    out.texts = [];
    for (const id of out.reloaded) {
      // The text shown before goes first, so that the wait sees this one's.
      await page.evaluate(() => document.querySelector(".viewer").replaceChildren());
      await page.click(`[data-version="${id}"] >> text=Show`);
      await page.waitForSelector(".viewer pre", wait);
      out.texts.push(await page.textContent(".viewer pre"));
    }
    await page.click("[data-version]:last-child >> text=Restore");
    await page.waitForFunction(() => document.querySelector("[data-version]:last-child .note")?.textContent !== "", null, wait);
    out.restoreNote = await page.textContent("[data-version]:last-child .note");

    // A name no version has, restored over any text.
    const path = new URL(out.followed, address).searchParams.get("path");
    const folder = out.followed.split("/")[2];
    const unknown = await api("POST", `/api/app/folders/${folder}/restore?path=${encodeURIComponent(path)}&name=nope.html`, { "If-Match": "*" });
    out.unknownStatus = unknown.status;
    out.unknownBody = unknown.body;

    // Only the folder's own documents: a link in it to another folder's page, and
    // a path that climbs out, are answered without that page's text.
    out.outside = [];
    for (const other of ["elsewhere.html", "../Other/secret.html"]) {
      for (const verb of ["current", "versions"]) {
        const r = await api("GET", `/api/app/folders/${folder}/${verb}?path=${encodeURIComponent(other)}`);
        out.outside.push({ other, verb, status: r.status, body: r.body });
      }
    }
    out.errors = errors;
  },
  async () => {
    if (out.error && page) {
      out.failedText = await page.evaluate(() => document.body?.innerText || "").catch((e) => String(e));
      out.failedURL = page.url();
    }
  },
);
