// Opens a template page served by the running program in headless chromium,
// uses it as a person would, waits until everything is saved, and prints
// what it saw as one JSON line: {"flush": "ok", "shown": "..."}.
//   node drive_template.mjs URL TEMPLATE-ID
import { drive, WAIT_MS } from "../wispjs/browser.mjs";

const [url, id] = process.argv.slice(2);
const out = {};
await drive(out, async (browser) => {
  const page = await browser.newPage();
  await page.goto(url);
  await page.evaluate(() => window.wisp.ready.then(() => true));
  const wait = { timeout: WAIT_MS };
  switch (id) {
    case "blank":
      await page.click("main");
      await page.keyboard.type("Typed into a blank page");
      out.shown = await page.textContent("main");
      break;
    case "kanban":
      await page.fill('[data-id="list-todo"] input', "Write the launch note");
      await page.press('[data-id="list-todo"] input', "Enter");
      await page.fill('[data-id="list-todo"] input', "Book the room");
      await page.press('[data-id="list-todo"] input', "Enter");
      await page.waitForFunction(() => document.querySelectorAll('[data-id="list-todo-cards"] .card').length === 2, null, wait);
      // The first card moves on to Doing.
      await page.click('[data-id="list-todo-cards"] .card button[data-move="1"]');
      out.shown = await page.$$eval(".list", (ls) => ls.map((l) => [...l.querySelectorAll(".card .text")].map((c) => c.textContent).join("|")).join(" / "));
      break;
    case "journal":
      await page.fill('textarea[name="body"]', "Walked by the river.");
      await page.fill('input[name="tags"]', "walks #outside");
      await page.click("text=Add entry");
      await page.fill('textarea[name="body"]', "Read all evening.");
      await page.fill('input[name="tags"]', "books");
      await page.click("text=Add entry");
      // Searching by a tag shows only its entries.
      await page.fill("#search", "#walks");
      out.shown = await page.$$eval("article", (as) => as.filter((a) => a.style.display !== "none").map((a) => a.querySelector(".body").textContent).join("|"));
      await page.fill("#search", "");
      const download = page.waitForEvent("download", wait);
      await page.click("#export");
      const file = await download;
      out.exportName = file.suggestedFilename();
      const stream = await file.createReadStream();
      const chunks = [];
      for await (const c of stream) chunks.push(c);
      out.markdown = Buffer.concat(chunks).toString("utf8");
      break;
    case "freelance-rate-calculator":
      await page.fill("#living", "48000");
      await page.fill("#tax", "25");
      out.shown = await page.textContent("#rate");
      break;
    default:
      throw new Error("no steps for " + id);
  }
  out.flush = await page.evaluate(() => window.wisp.save.flush({ timeoutMs: 20000 }).then(() => "ok", (e) => String(e)));
});
