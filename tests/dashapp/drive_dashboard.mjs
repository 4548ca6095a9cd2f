// The dashboard of the running program in headless chromium, used as a
// person would from the address the program opened: the summary, uploads
// into a trusted folder and the opened site, versions following another
// tab's saves, restores, the claim question and a new document from a
// template. Prints what it saw as one JSON line; the caller reads the disk.
//   node drive_dashboard.mjs OPENS-FILE HOME CARRIED SHOTS
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { request } from "node:http";
import { join } from "node:path";
import { drive, diskEtag, disk, flush, WAIT_MS } from "../wispjs/browser.mjs";

const [opensFile, home, carried, shots] = process.argv.slice(2);
const wait = { timeout: WAIT_MS };
const out = { shots: [] };
mkdirSync(shots, { recursive: true });
for (const old of readdirSync(shots)) if (old.startsWith("failed-")) rmSync(join(shots, old));

// The addresses the program opened so far, once there are at least n.
async function opened(n) {
  const until = Date.now() + WAIT_MS;
  for (;;) {
    const lines = existsSync(opensFile) ? readFileSync(opensFile, "utf8").split("\n").filter(Boolean) : [];
    if (lines.length >= n) return lines;
    if (Date.now() > until) throw new Error(`${n} addresses were not opened: ${lines.join(" ")}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// On a failure: what each open tab showed, and its screenshot.
let context = null;
let answersSent = [];
async function showFailure() {
  if (!out.error || !context) return;
  out.failedAnswers = answersSent;
  out.failedPages = [];
  for (const [i, p] of context.pages().entries()) {
    const text = await p.evaluate(() => document.body?.innerText || "").catch((e) => String(e));
    out.failedPages.push({ url: p.url(), text: text.slice(0, 2000) });
    await p.screenshot({ path: join(shots, `failed-${i}.png`) }).catch(() => {});
  }
}

// A save of a page's whole text as its tab makes one; the status.
function save(site, token, body, etag) {
  const [hostname, port] = site.split(":");
  return new Promise((resolve, reject) => {
    const req = request(
      {
        host: "127.0.0.1",
        port,
        method: "POST",
        path: "/_/save/" + token,
        headers: { Host: site, "Sec-Fetch-Site": "same-origin", "Content-Type": "text/html", "If-Match": etag, Origin: `http://${hostname}:${port}` },
      },
      (res) => {
        res.resume();
        res.on("end", () => resolve(res.statusCode));
      },
    );
    req.on("error", reject);
    req.end(body);
  });
}

await drive(out, async (browser) => {
  context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  const watch = (p) => p.on("pageerror", (e) => errors.push(String(e)));
  const page = await context.newPage();
  watch(page);
  const shot = async (p, name) => {
    await p.screenshot({ path: join(shots, name + ".png") });
    out.shots.push(name);
  };
  const content = () => page.evaluate(() => document.getElementById("content")?.innerText || "");
  const waitText = (p, part) => p.waitForFunction((t) => document.getElementById("content")?.innerText.includes(t), part, wait);
  // Moves inside the application by following a link, as a person would.
  const go = async (path) => {
    await page.evaluate((to) => {
      const a = document.createElement("a");
      a.href = to;
      document.body.append(a);
      a.click();
      a.remove();
    }, path);
    await page.waitForFunction((to) => location.pathname + location.search === to, path, wait);
  };
  const snapshot = () =>
    page.evaluate(async () => {
      const token = document.querySelector('meta[name="workspace-token"]').content;
      return (await fetch("/api/app/snapshot", { headers: { "X-Workspace-Token": token } })).json();
    });
  // The list reads of the versions page: counted while under way, and held
  // while the test says so.
  const versionList = /\/api\/app\/documents\/[^/]+\/versions(\?.*)?$/;
  let listing = 0;
  page.on("request", (r) => versionList.test(r.url()) && listing++);
  for (const ev of ["requestfinished", "requestfailed"]) page.on(ev, (r) => versionList.test(r.url()) && listing--);

  // The recorded address lands on the summary.
  const [entry] = await opened(1);
  out.entry = entry;
  await page.goto(entry);
  await page.waitForFunction(() => location.pathname === "/", null, wait);
  await waitText(page, "Recent documents");
  out.landed = await page.evaluate(() => location.pathname + location.search);
  await page.evaluate(() => (window.__sameDocument = true));
  await shot(page, "summary");
  const folders = (await snapshot()).folders;
  const notes = folders.find((f) => f.path === home + "/Notes");
  const sites = folders.find((f) => f.path === home + "/Sites");

  // Uploads into a trusted folder appear in its listing; the HTML one opens
  // its site.
  await go(`/trusted/${notes.id}/files`);
  await page.waitForSelector('[data-path="notes.html"]', wait);
  const blank = readFileSync(join(carried, "document-templates/blank.html"));
  await page.setInputFiles('input[type="file"]', [
    { name: "notes.html", mimeType: "text/html", buffer: blank },
    { name: "list.txt", mimeType: "text/plain", buffer: Buffer.from("milk\n") },
  ]);
  await page.waitForSelector('[data-path="notes-2.html"]', wait);
  await page.waitForSelector('[data-path="list.txt"]', wait);
  out.listed = await page.$$eval("[data-path]", (rows) => rows.map((r) => r.dataset.path));
  await shot(page, "trusted-files");
  const [doc] = await Promise.all([context.waitForEvent("page", wait), page.click('[data-path="notes-2.html"] a')]);
  watch(doc);
  await doc.waitForURL((u) => u.pathname.endsWith("/notes-2.html"), wait);
  await doc.evaluate(() => window.wisp.ready.then(() => true));
  out.site = doc.url();
  await shot(doc, "opened-document");

  // Another tab's saves raise the version count on the page without reload.
  const file = home + "/Notes/notes-2.html";
  const typeInto = async (text) => {
    await doc.bringToFront();
    await doc.click("main");
    await doc.keyboard.press("End");
    await doc.keyboard.type(text);
    const flushed = await flush(doc);
    await page.bringToFront();
    return flushed;
  };
  out.firstSave = await typeInto("First words.");
  let id = null;
  for (const until = Date.now() + WAIT_MS; !id && Date.now() < until; ) {
    id = ((await snapshot()).documents || []).find((d) => d.name === "notes-2.html")?.id;
    if (!id) await new Promise((r) => setTimeout(r, 100));
  }
  out.documentListed = Boolean(id);
  await go(`/recent/${id}/versions`);
  const kept = () => page.evaluate(() => parseInt(document.querySelector(".versions .count")?.textContent || "", 10));
  const rows = () => page.evaluate(() => document.querySelectorAll("[data-version]").length);
  // The count and the list agree once the page has caught up with the saves.
  for (const until = Date.now() + WAIT_MS; Date.now() < until; await new Promise((r) => setTimeout(r, 100))) {
    const k = await kept();
    if (k > 0 && (await rows()) === k) break;
  }
  out.keptBefore = await kept();
  const t0 = Date.now();
  out.secondSave = await typeInto(" More words.");
  await page.waitForFunction((k) => parseInt(document.querySelector(".versions .count")?.textContent || "", 10) > k, out.keptBefore, wait);
  out.countAfterSaveMs = Date.now() - t0;
  out.keptAfter = await kept();
  await page.waitForFunction((k) => document.querySelectorAll("[data-version]").length === k, out.keptAfter, wait);
  out.sameDocument = await page.evaluate(() => window.__sameDocument === true);
  await shot(page, "versions");

  // The document's tab goes away first: the further save below is this
  // driver's own, made with the tab's save token.
  const token = await doc.evaluate(() => document.documentElement.getAttribute("savetoken"));
  const site = new URL(doc.url()).host;
  await doc.close();

  // Restoring the oldest version changes the file. From here on the page's
  // list reads wait until the test lets them go, so that the tag the page
  // holds is the one the restore answered: a further save then makes it
  // stale, as when a person restores before the list caught up.
  for (const until = Date.now() + WAIT_MS; listing > 0 && Date.now() < until; ) await new Promise((r) => setTimeout(r, 50));
  const held = [];
  await page.route(versionList, (route) => held.push(route));
  const beforeRestore = disk(file);
  await page.click("[data-version]:last-child >> text=Restore");
  await page.waitForFunction(() => document.querySelector("[data-version]:last-child .note")?.textContent === "Restored.", null, wait);
  const restored = disk(file);
  out.restoreChanged = restored !== beforeRestore;
  out.restoredHasTyped = restored.includes("First words.");
  const further = restored.replace("</main>", "A further save.</main>");
  out.furtherSave = await save(site, token, further, diskEtag(file));
  await page.click("[data-version]:first-child >> text=Restore");
  await page.waitForFunction(() => document.querySelector("[data-version]:first-child .note")?.textContent !== "", null, wait);
  out.staleNote = await page.textContent("[data-version]:first-child .note");
  out.keptFurther = disk(file) === further;
  await page.unroute(versionList);
  for (const route of held) await route.continue();

  // The claim: the page on the Desktop reads outside its folder, the native
  // question's "This File Is Mine" files the claim, and the program opens
  // Needs you.
  const [, claimPage] = await opened(2);
  const claimTab = await context.newPage();
  watch(claimTab);
  await claimTab.goto(claimPage);
  const raised = (await opened(3))[2];
  out.raised = raised;
  const needs = await context.newPage();
  watch(needs);
  // The answers sent from Needs you and what came back, shown on a failure.
  const sent = (answersSent = []);
  needs.on("response", async (res) => {
    if (!res.url().endsWith("/api/app/actions")) return;
    const body = res.request().postData() || "";
    if (body.includes('"request.answer"')) sent.push({ sent: body, status: res.status(), answer: await res.text().catch(() => "") });
  });
  await needs.goto(raised);
  await needs.waitForFunction(() => location.pathname === "/needs-you", null, wait);
  out.needsLanded = await needs.evaluate(() => location.pathname);
  await waitText(needs, "Treat page.html as an HTML file you made?");
  const asked = await needs.getAttribute('.item:has-text("Treat page.html as an HTML file you made?") [data-request]', "data-request");
  const request = `[data-request="${asked}"]`;
  out.claimButtons = await needs.$$eval(request + " button", (bs) => bs.map((b) => b.textContent));
  out.claimWords = await needs.textContent(request + " label.words");
  await needs.waitForFunction((r) => !document.querySelector(r + ' [data-answer="allow"]')?.disabled, request, wait);
  await shot(needs, "needs-you-claim");
  await needs.fill(request + " input.typed", "R HRINYKUJC");
  await needs.click(request + ' [data-answer="allow"]');
  await needs.waitForFunction((r) => document.querySelector(r + " .note")?.textContent, request, wait);
  out.wrongWords = await needs.textContent(request + " .note");
  await needs.fill(request + " input.typed", "  R HRINYKUJCK ");
  await needs.click(request + ' [data-answer="allow"]');
  await needs.waitForFunction(() => !document.getElementById("content").innerText.includes("Treat page.html"), null, wait);
  out.claimLeft = true;
  await shot(needs, "needs-you-answered");
  await needs.close();
  await claimTab.close();

  // Kanban from "/new" into ~/Sites: it opens and keeps a typed card.
  await page.bringToFront();
  await go("/new");
  await page.waitForSelector('[data-template="kanban"] button:not([disabled])', wait);
  await page.waitForFunction(() => [...document.querySelectorAll(".template img")].every((i) => i.complete && i.naturalWidth > 0), null, wait);
  await page.selectOption("select", sites.id);
  await shot(page, "new");
  const [kanban] = await Promise.all([context.waitForEvent("page", wait), page.click('[data-template="kanban"] button')]);
  watch(kanban);
  await kanban.waitForURL((u) => u.pathname.endsWith("/kanban.html"), wait);
  await kanban.evaluate(() => window.wisp.ready.then(() => true));
  out.kanban = kanban.url();
  await kanban.fill('[data-id="list-todo"] input', "Write the launch note");
  await kanban.press('[data-id="list-todo"] input', "Enter");
  await kanban.waitForSelector('[data-id="list-todo-cards"] .card', wait);
  out.kanbanFlush = await flush(kanban);
  await shot(kanban, "kanban");
  await kanban.close();
  await waitText(page, "Made kanban.html");

  // Every other page draws from the running program.
  const pages = ["/recent", "/needs-you", "/panel"].concat(
    ["general", "ai", "files", "folders", "programs", "apps", "updates", "advanced", "sync"].map((p) => "/settings/" + p),
    [`/settings/folders/${sites.id}`],
  );
  for (const path of pages) {
    await go(path);
    await page.waitForFunction(() => document.getElementById("content")?.children.length > 0, null, wait);
    await shot(page, path.slice(1).replaceAll("/", "-").replace(sites.id, "sites"));
  }
  out.lastPage = (await content()).slice(0, 40);
  out.errors = errors;
}, showFailure);
