// A served page in headless chromium reads its own data and writes it back
// as a page's script does: GET /_/api/<page> for the data and its tag, then
// POST with the page's save token and that tag as If-Match; a second write
// with the old tag is refused. Prints one JSON line:
//   {"read", "readTag", "write", "writeStatus", "writeTag", "stale", "staleStatus", "noToken"}
//   node drive_data.mjs URL
import { drive } from "../wispjs/browser.mjs";

const [url] = process.argv.slice(2);
const out = {};
await drive(out, async (browser) => {
  const page = await browser.newPage();
  await page.route("**/_/sync**", (route) => route.abort());
  await page.route("**/_/live-sync/**", (route) => route.abort());
  await page.goto(url);
  Object.assign(
    out,
    await page.evaluate(async () => {
      const name = location.pathname.slice(1);
      const token = document.documentElement.getAttribute("savetoken");
      const got = await fetch("/_/api/" + name);
      const read = await got.json();
      const readTag = got.headers.get("ETag");
      const post = (body, headers) =>
        fetch("/_/api/" + name, {
          method: "POST",
          headers: { "Content-Type": "application/json", ...headers },
          body: JSON.stringify(body),
        });
      const wrote = await post({ ...read, title: read.title + " from the page" }, { "Save-Token": token, "If-Match": readTag });
      const write = await wrote.json();
      const stale = await post({ ...read, title: "stale" }, { "Save-Token": token, "If-Match": readTag });
      const noToken = await post(read, {});
      document.querySelector("h1").textContent = write.title;
      return {
        read,
        readTag,
        write,
        writeStatus: wrote.status,
        writeTag: wrote.headers.get("ETag"),
        stale: await stale.json(),
        staleStatus: stale.status,
        noToken: noToken.status,
      };
    }),
  );
});
