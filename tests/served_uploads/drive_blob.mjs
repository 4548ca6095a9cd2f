// A served page in headless chromium uploads a Blob as its person's dropped
// file would, with its save token and its own address, then shows it from
// the address the upload answered and reads its bytes back. Prints one JSON
// line.
//   node drive_blob.mjs URL
import { drive } from "../wispjs/browser.mjs";

const [url] = process.argv.slice(2);

const out = {};
await drive(out, async (browser) => {
  const page = await browser.newPage();
  await page.goto(url, { waitUntil: "load", timeout: 60000 });
  Object.assign(out, await page.evaluate(async () => {
    // A 1x1 PNG.
    const png = Uint8Array.from(atob(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="),
    (c) => c.charCodeAt(0));
    const form = new FormData();
    form.append("note", "dropped");
    form.append("file", new Blob([png], { type: "image/png" }), "dot.png");
    const token = document.documentElement.getAttribute("savetoken");
    const answer = await fetch("/_/upload/" + token,
      { method: "POST", body: form, headers: { "Document-URL": location.href } });
    const result = { status: answer.status, answer: await answer.json() };
    const img = document.createElement("img");
    img.src = result.answer.uploads[0].url;
    document.body.append(img);
    await img.decode();
    result.shown = { width: img.naturalWidth, height: img.naturalHeight };
    const back = new Uint8Array(await (await fetch(img.src)).arrayBuffer());
    result.sameBytes = back.length === png.length && back.every((b, i) => b === png[i]);
    return result;
  }));
});
