// Ephemeral elements across tabs (headless chromium against the running
// program): the attribute's words are each tab's own state, what the element
// holds is the page's. A's selection is no edit and is not saved, A's typing
// elsewhere saves the items whole, B keeps its own words when it takes that
// in, typing inside an ephemeral item is saved, and a fresh tab shows every
// item. Prints one JSON line.   node drive_ephemeral.mjs URL FILE
import { drive, openTab, typeAt, textOf, waitText, flush, disk } from "./browser.mjs";

const [url, file] = process.argv.slice(2);
const out = {};
await drive(out, async (browser) => {
  const context = await browser.newContext();
  const a = await openTab(context, url);
  const b = await openTab(context, url);
  await a.evaluate(() => document.getElementById("milk").setAttribute("ephemeral", "selected"));
  await b.evaluate(() => document.getElementById("eggs").setAttribute("ephemeral", "dragging"));
  out.selectIsEdit = await a.evaluate(() => new Promise((r) => setTimeout(() => r(window.wisp.save.isDirty()), 0)));

  await typeAt(a, "#note", " typed");
  out.flushA = await flush(a);
  out.diskAfterA = disk(file);
  await waitText(b, "#note", "start typed");
  out.itemsInB = await b.evaluate(() => [...document.querySelectorAll("#list li")].map((li) => li.textContent));
  out.wordsInB = await b.evaluate(() => document.getElementById("eggs").getAttribute("ephemeral"));
  out.bDirty = await b.evaluate(() => window.wisp.save.isDirty());

  await typeAt(a, "#eggs", " and bread");
  out.flushInside = await flush(a);
  out.diskAfterInside = disk(file);

  const c = await openTab(context, url);
  out.itemsInC = await c.evaluate(() => [...document.querySelectorAll("#list li")].map((li) => li.textContent));
  out.noteInC = await textOf(c, "#note");
});
