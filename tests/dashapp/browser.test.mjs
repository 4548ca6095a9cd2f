// The dashboard application in headless chromium against the stand-in
// server (fake_server.mjs): every page draws, follows the event stream
// without reloading, and sends what the interface expects. Screenshots of
// each page at 1280x800 go to DASHAPP_SHOTS.
//
//   DASHAPP_CARRIED=<build>/core/shell/webapp/carried DASHAPP_SHOTS=<folder> node --test browser.test.mjs
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { createRequire } from "node:module";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { readFileSync } from "node:fs";
import { startFake, TOKEN, PHRASE } from "./fake_server.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const require = createRequire(join(here, "../wispjs/package.json"));
const { chromium } = require("playwright-core");

const CARRIED = process.env.DASHAPP_CARRIED;
const SHOTS = process.env.DASHAPP_SHOTS;
// Generous bound for every wait on a condition.
const WAIT = { timeout: 20000 };

let fake, browser, context, page;

before(async () => {
  assert.ok(CARRIED, "DASHAPP_CARRIED names the built application");
  fake = await startFake(CARRIED);
  const args = ["--disable-gpu", "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync"];
  if (process.getuid && process.getuid() === 0) args.unshift("--no-sandbox");
  browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args });
  context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(String(e)));
  if (SHOTS) mkdirSync(SHOTS, { recursive: true });
});

after(async () => {
  if (browser) await browser.close();
  if (fake) await fake.close();
});

async function shot(name) {
  if (SHOTS) await page.screenshot({ path: join(SHOTS, name + ".png") });
}

// Moves inside the application by following a link, as a person would.
async function go(path) {
  await page.evaluate((p) => {
    const a = document.createElement("a");
    a.href = p;
    document.body.append(a);
    a.click();
    a.remove();
  }, path);
  await page.waitForFunction((p) => location.pathname + location.search === p, path, WAIT);
}

const text = () => page.evaluate(() => document.getElementById("content").innerText);
const waitText = (part) => page.waitForFunction((p) => document.getElementById("content")?.innerText.includes(p), part, WAIT);

test("the summary draws from the first snapshot, and every call carries the token", async () => {
  await page.goto(fake.url + "/");
  await waitText("Recent documents");
  await page.evaluate(() => (window.__sameDocument = true));
  const t = await text();
  assert.match(t, /notes\.html/);
  assert.match(t, /51 versions/);
  assert.match(t, /Sites/);
  await shot("summary");
  assert.ok(fake.state.calls.length > 0);
  assert.deepEqual(fake.state.calls.filter((c) => !c.token), []);
});

test("a version list of 51 shows 50 and the rest on asking; a save elsewhere shows without reload", async () => {
  await go("/recent/d0a1b2c3d4e5f6a7/versions");
  await page.waitForFunction(() => document.querySelectorAll("[data-version]").length === 50, null, WAIT);
  assert.match(await text(), /51 versions kept/);
  await shot("versions");
  await page.click("text=Older versions");
  await page.waitForFunction(() => document.querySelectorAll("[data-version]").length === 51, null, WAIT);
  // Another tab saves: a new version and a new count arrive by the stream.
  fake.state.versions.unshift({ id: "v052", createdAt: "2026-12-18T11:00:00.000Z", size: 999, kind: "saved", restorable: true, text: "<p>saved elsewhere</p>" });
  fake.state.snapshot.documents[0].versionsKept = 52;
  fake.publish();
  await waitText("52 versions kept");
  await page.waitForFunction(() => document.querySelector('[data-version="v052"]'), null, WAIT);
  assert.equal(await page.evaluate(() => window.__sameDocument), true);
});

test("a version is shown as text, never as markup", async () => {
  await page.click('[data-version="v001"] >> text=Show');
  await page.waitForFunction(() => document.querySelector(".viewer pre"), null, WAIT);
  const shown = await page.evaluate(() => ({ text: document.querySelector(".viewer pre").textContent, bold: document.querySelector(".viewer b"), ran: window.__ran }));
  assert.equal(shown.text, "<p>version 1</p><b>bold</b><script>window.__ran = 1</script>");
  assert.equal(shown.bold, null);
  assert.equal(shown.ran, undefined);
});

test("restore sends the listed tag; a tag gone stale shows why", async () => {
  const before = fake.state.current;
  const calls = fake.state.calls.length;
  await page.click('[data-version="v001"] >> text=Restore');
  await page.waitForFunction(() => document.querySelector('[data-version="v001"] .note')?.textContent === "Restored.", null, WAIT);
  // The list is read again after a restore, down to the rows shown (52, so
  // its last read is the older page): the tag the page then holds is the
  // restored one only once that read was answered.
  await fake.waitCall(calls, (c) => c.method === "GET" && c.path.includes("/versions?before="));
  assert.notEqual(fake.state.current, before);
  assert.equal(fake.state.current, fake.state.versions.find((v) => v.id === "v001").text);
  // A save after the listing: the tag the page holds no longer matches.
  fake.state.current = "<p>a further save</p>";
  await page.click('[data-version="v002"] >> text=Restore');
  await page.waitForFunction(
    () => document.querySelector('[data-version="v002"] .note')?.textContent === "This HTML file changed since you looked, so Fernwick didn't restore it.",
    null,
    WAIT,
  );
  assert.equal(fake.state.current, "<p>a further save</p>");
});

test("pin and copy answer at their row", async () => {
  await page.click('[data-version="v003"] >> text=Pin');
  await page.waitForFunction(() => document.querySelector('[data-version="v003"] .badge')?.textContent === "pinned", null, WAIT);
  assert.ok(fake.state.pinned.has("v003"));
  await page.fill('[data-version="v003"] input', "notes.txt");
  await page.click('[data-version="v003"] >> text=Copy');
  await page.waitForFunction(() => document.querySelector('[data-version="v003"] .note')?.textContent === "That file name can't be used.", null, WAIT);
  await page.fill('[data-version="v003"] input', "notes.html");
  await page.click('[data-version="v003"] >> text=Copy');
  await page.waitForFunction(() => document.querySelector('[data-version="v003"] .note')?.textContent === "A file with that name already exists.", null, WAIT);
  await page.fill('[data-version="v003"] input', "Report (old).HTML");
  await page.click('[data-version="v003"] >> text=Copy');
  await page.waitForFunction(() => document.querySelector('[data-version="v003"] .note')?.textContent === "Copied to Report (old).HTML.", null, WAIT);
});

test("needs you: the claim question, wrong words refused at the control, the right words send the claim", async () => {
  await go("/needs-you");
  await waitText("Treat page.html as an HTML file you made?");
  const buttons = await page.$$eval('[data-request="r-claim"] button', (bs) => bs.map((b) => b.textContent));
  assert.deepEqual(buttons, ["Not Now", "This File Is Mine"]);
  // The words to type are on the page: no other window shows them.
  assert.equal(await page.textContent('[data-request="r-claim"] label.words'), "To allow it, type R HRINYKUJCK: ");
  // Shown items are marked seen, once.
  const seen = () => fake.state.actions.filter((a) => a.type === "waiting.markSeen");
  await page.waitForFunction(() => !document.querySelector(".item.unseen"), null, WAIT);
  assert.deepEqual(seen().map((a) => a.args.ids), [["w-r-claim"]]);
  assert.equal(await page.getAttribute('[data-id="w-f-old"] a', "href"), "/settings/folders");
  await shot("needs-you");
  // request.answer is false in this view's host.can: the dashboard of a core
  // without its own tray cannot answer; turn it on as a native core would.
  fake.state.snapshot.host.can["request.answer"] = true;
  fake.publish();
  await page.waitForFunction(() => !document.querySelector('[data-answer="allow"]').disabled, null, WAIT);
  await page.fill('[data-request="r-claim"] input.typed', "R HRINYKUJC");
  await page.click('[data-answer="allow"]');
  await page.waitForFunction(() => document.querySelector('[data-request="r-claim"] .note')?.textContent === "Something was missing from that request. Try again.", null, WAIT);
  // The page draws again while the words are typed: the field keeps its
  // focus and what was typed.
  await page.fill('[data-request="r-claim"] input.typed', "");
  await page.click('[data-request="r-claim"] input.typed');
  await page.keyboard.type("  " + PHRASE.slice(0, 5));
  await page.evaluate(() => (document.querySelector('[data-request="r-claim"] input.typed').__before = true));
  fake.publish();
  await page.waitForFunction(() => !document.querySelector('[data-request="r-claim"] input.typed').__before, null, WAIT);
  await page.keyboard.type(PHRASE.slice(5) + " ");
  assert.equal(await page.inputValue('[data-request="r-claim"] input.typed'), "  " + PHRASE + " ");
  await page.click('[data-answer="allow"]');
  await page.waitForFunction(() => !document.querySelector('[data-request="r-claim"]'), null, WAIT);
  const answers = fake.state.actions.filter((a) => a.type === "request.answer");
  assert.deepEqual(answers.map((a) => a.args), [
    { id: "r-claim", revision: 3, answer: "allow", text: "R HRINYKUJC" },
    { id: "r-claim", revision: 3, answer: "allow", text: PHRASE },
  ]);
  // Each click is its own action: two ids.
  assert.notEqual(answers[0].id, answers[1].id);
  assert.doesNotMatch(await text(), /Treat page\.html/);
  // Held conflicts: none yet, then one with the sides it may keep.
  assert.match(await text(), /No sync conflicts are held\./);
  fake.state.conflicts = [{ id: "c1", folderID: "s-sites", folderName: "Sites", path: "plan.html", kind: "remote-deleted", detectedAt: "2026-12-18T10:00:00.000Z", keep: ["mine", "theirs"], mineURL: null, theirsURL: null }];
  fake.publish();
  await page.waitForFunction(() => document.querySelectorAll('[data-conflict="c1"] button').length === 2, null, WAIT);
  await page.click('[data-conflict="c1"] >> text=Keep Theirs');
  await fake.waitAction("conflict.resolve");
  assert.deepEqual(fake.state.actions.at(-1).args, { id: "c1", keep: "theirs" });
});

test("folder files: breadcrumbs, upload by picker and by drop, documents open on their site", async () => {
  await go("/trusted/t-docs/files");
  await page.waitForFunction(() => document.querySelector('[data-path="notes.html"]'), null, WAIT);
  assert.equal(await page.getAttribute('[data-path="notes.html"] a', "href"), "/api/app/folders/t-docs/open?path=notes.html");
  assert.equal(await page.$('[data-path="photo.png"] a'), null);
  await page.setInputFiles('input[type="file"]', [{ name: "notes.html", mimeType: "text/html", buffer: Buffer.from("<p>up</p>") }]);
  await page.waitForFunction(() => document.querySelector('[data-path="notes-2.html"]'), null, WAIT);
  await page.evaluate(() => {
    const dt = new DataTransfer();
    dt.items.add(new File(["dropped"], "dropped.txt", { type: "text/plain" }));
    document.querySelector(".drop").dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
  });
  await page.waitForFunction(() => document.querySelector('[data-path="dropped.txt"]'), null, WAIT);
  assert.deepEqual(
    fake.state.uploads.map((u) => [u.folder, u.path, u.bytes]),
    [["t-docs", "notes-2.html", "<p>up</p>"], ["t-docs", "dropped.txt", "dropped"]],
  );
  await shot("trusted-files");
  // Into a subfolder and back by the breadcrumbs.
  await page.click('[data-path="letters"] a');
  await page.waitForFunction(() => document.querySelector('[data-path="letters/may.html"]'), null, WAIT);
  assert.equal(await page.evaluate(() => document.querySelector(".crumbs").textContent), "Documents / letters");
  // An HTML document opens in its own tab.
  const [tab] = await Promise.all([context.waitForEvent("page", WAIT), page.click('[data-path="letters/may.html"] a')]);
  await tab.waitForSelector("#opened", WAIT);
  assert.equal(await tab.textContent("#opened"), "opened letters/may.html");
  await tab.close();
  await page.click(".crumbs a");
  await page.waitForFunction(() => document.querySelector('[data-path="notes.html"]'), null, WAIT);
  assert.equal(await page.evaluate(() => window.__sameDocument), true);
});

test("a served folder's files open at its own address", async () => {
  await go("/roots/s-sites/files");
  await page.waitForFunction(() => document.querySelector('[data-path="index.html"]'), null, WAIT);
  assert.equal(await page.getAttribute('[data-path="index.html"] a', "href"), "http://sites.fernwick.localhost:4711/index.html");
  await shot("served-files");
  await go("/roots/s-sites/document?path=index.html");
  await waitText("Open http://sites.fernwick.localhost:4711/index.html");
  await shot("served-document");
});

test("a synced folder's history says it is not there yet", async () => {
  await go("/synced/s-sites/history");
  await waitText("Sync history isn't available");
  await shot("sync-history");
});

test("the panel draws the menu rows, separators and disabled rows", async () => {
  await go("/panel");
  await page.waitForFunction(() => document.querySelectorAll(".menu li.separator").length === 2, null, WAIT);
  assert.equal(await page.$eval('[data-row="serve-s-sites"]', (b) => b.disabled), true);
  await page.click('[data-row="check-updates"]');
  await fake.waitAction("update.check");
  await shot("panel");
});

test("settings: refusals at their control, pending texts, folder actions with their why", async () => {
  await go("/settings/advanced");
  await page.waitForSelector('input[name="port"]', WAIT);
  await page.fill('input[name="port"]', "1023");
  await page.click('[data-action="host.setPort"]');
  await page.waitForFunction(() => document.querySelector(".refused")?.textContent === "Enter a port number between 1024 and 65535.", null, WAIT);
  assert.deepEqual(fake.state.actions.at(-1).args, { port: 1023, confirmed: false });
  // A change that would stop running work asks first; then it may go ahead.
  await page.fill('input[name="port"]', "5000");
  await page.click('[data-action="host.setPort"]');
  await page.waitForFunction(() => document.querySelector(".refused")?.textContent.startsWith("Changing the port restarts Fernwick"), null, WAIT);
  await page.click("text=Restart Anyway");
  await page.waitForFunction(() => !document.querySelector(".refused"), null, WAIT);
  assert.deepEqual(fake.state.actions.slice(-2).map((a) => a.args), [{ port: 5000, confirmed: false }, { port: 5000, confirmed: true }]);
  await shot("settings-advanced");
  await go("/settings/updates");
  await page.click('[data-action="update.start"]');
  await page.waitForFunction(() => document.querySelector(".pending")?.textContent === "Confirm the update in the Fernwick window.", null, WAIT);
  await shot("settings-updates");
  await go("/settings/folders");
  await page.waitForFunction(() => document.querySelector('[data-id="t-docs"] [data-action="folder.serve"]'), null, WAIT);
  assert.equal(await page.$eval('[data-id="t-docs"] [data-action="folder.serve"]', (b) => b.disabled), true);
  assert.match(await text(), /This action needs your approval\. Approve it in Fernwick first\./);
  await shot("settings-folders");
  // Preferences go by their keys; what is typed survives a redraw.
  await go("/settings/general");
  await page.waitForSelector('input[name="yourName"]', WAIT);
  await page.click('[data-action="prefs.set"] >> text=Turn Off');
  await fake.waitAction("prefs.set");
  assert.deepEqual(fake.state.actions.at(-1).args, { key: "openAtLogin", value: false });
  await page.fill('input[name="yourName"]', "Ada");
  fake.state.snapshot.preferences.appearance = "dark";
  fake.publish();
  await page.waitForFunction(() => document.querySelector('select[name="appearance"]').value === "dark", null, WAIT);
  assert.equal(await page.inputValue('input[name="yourName"]'), "Ada");
  await page.click('input[name="yourName"] ~ .control button');
  await fake.waitAction("prefs.set", 2);
  const saves = fake.state.actions.filter((a) => a.type === "prefs.set").map((a) => a.args);
  assert.deepEqual(saves.at(-1), { key: "yourName", value: "Ada" });
  for (const pane of ["general", "ai", "files", "programs", "apps", "sync"]) {
    await go("/settings/" + pane);
    await page.waitForFunction((p) => document.querySelector(".panes a.current")?.getAttribute("href") === "/settings/" + p, pane, WAIT);
    await shot("settings-" + pane);
  }
  await go("/settings/folders/s-sites");
  await waitText("~/Sites");
  await shot("settings-folder");
  await go("/settings/programs/p-editor");
  await waitText("Claude Code");
  await shot("settings-program");
  await go("/recent");
  await waitText("budget.html");
  await shot("recent");
});

test("a new document from Kanban goes up as kanban.html and opens", async () => {
  await go("/new");
  await page.waitForFunction(() => document.querySelectorAll(".template").length === 5, null, WAIT);
  assert.equal(await page.$eval('[data-template="blockeditor"] button', (b) => b.disabled), true);
  assert.match(await page.textContent('[data-template="blockeditor"]'), /Needs the block editor/);
  // Thumbnails load from the server's thumbnail path.
  await page.waitForFunction(() => [...document.querySelectorAll(".template img")].every((i) => i.complete && i.naturalWidth > 0), null, WAIT);
  await shot("new");
  await page.selectOption("select", "s-sites");
  // The served folder's site gives what was uploaded; the hosted runtime is
  // left out (it is tested with the program).
  await context.route("http://sites.fernwick.localhost:4711/**", (route) => {
    const path = decodeURIComponent(new URL(route.request().url()).pathname.slice(1));
    const up = fake.state.uploads.find((u) => u.folder === "s-sites" && u.path === path);
    return up ? route.fulfill({ contentType: "text/html", body: up.bytes }) : route.fulfill({ status: 404, body: "" });
  });
  await context.route("https://wispjs.fernwick.dev/**", (route) => route.fulfill({ contentType: "text/javascript", body: "" }));
  const [tab] = await Promise.all([context.waitForEvent("page", WAIT), page.click('[data-template="kanban"] button')]);
  const made = fake.state.uploads.at(-1);
  assert.equal(made.folder, "s-sites");
  assert.equal(made.path, "kanban.html");
  assert.equal(made.bytes, readFileSync(join(CARRIED, "document-templates/kanban.html"), "utf8"));
  await tab.waitForURL("http://sites.fernwick.localhost:4711/kanban.html", WAIT);
  await tab.waitForSelector('[data-id="list-todo"] input', WAIT);
  // A typed card lands in the markup with its own id, and moves across.
  await tab.fill('[data-id="list-todo"] input', "Write the launch note");
  await tab.press('[data-id="list-todo"] input', "Enter");
  await tab.waitForSelector('[data-id="list-todo-cards"] .card', WAIT);
  const card = await tab.$eval('[data-id="list-todo-cards"] .card', (c) => ({ id: c.dataset.id, text: c.querySelector(".text").textContent }));
  assert.match(card.id, /^card-/);
  assert.equal(card.text, "Write the launch note");
  await tab.click('[data-id="list-todo-cards"] .card button[data-move="1"]');
  await tab.waitForSelector('[data-id="list-doing-cards"] .card', WAIT);
  assert.equal(await tab.$('[data-id="list-todo-cards"] .card'), null);
  assert.match(await tab.evaluate(() => document.documentElement.outerHTML), /Write the launch note/);
  await tab.close();
  await waitText("Made kanban.html");
});

test("the stream comes back after it drops, and only the page load carries the token meta", async () => {
  const before = fake.state.eventConnections;
  fake.dropStreams();
  // The next snapshot arrives by the new connection.
  await fake.waitEventConnections(before);
  await go("/recent");
  await waitText("budget.html");
  fake.state.snapshot.documents[1].name = "budget-2027.html";
  fake.state.snapshot.notice = "Fernwick moved to port 4712.";
  fake.publish();
  await waitText("budget-2027.html");
  assert.equal(await page.textContent(".notice"), "Fernwick moved to port 4712.");
  assert.equal(await page.evaluate(() => window.__sameDocument), true);
  assert.deepEqual(page.errors, []);
  assert.deepEqual(fake.state.calls.filter((c) => !c.token), []);
  // A page without the token meta (a frame) does not start.
  const frame = await context.newPage();
  await frame.route(fake.url + "/frame-shell", (route) =>
    route.fulfill({ contentType: "text/html", body: `<div id="workspace-root"></div><script type="module" src="${fake.url}/${JSON.parse(readFileSync(join(CARRIED, "local-app/manifest.json"), "utf8")).entry.javascript}"></script>` }),
  );
  const calls = fake.state.calls.length;
  await frame.goto(fake.url + "/frame-shell");
  await frame.waitForFunction(() => document.getElementById("workspace-root").textContent.includes("Open Workspace"), null, WAIT);
  assert.equal(fake.state.calls.length, calls);
  await frame.close();
  assert.ok(TOKEN.length === 43);
  // A core that restarted no longer knows this page: it says so.
  fake.state.forbidEvents = true;
  fake.dropStreams();
  await page.waitForFunction(() => document.querySelector(".connection")?.textContent === "Fernwick restarted. Reload this page to go on.", null, WAIT);
  assert.equal(await page.$eval(".connection", (e) => e.hidden), false);
});
