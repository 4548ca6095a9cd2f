// Times wisp.save.force() against a bare fetch of the page's outerHTML to
// the save route, in alternating rounds on the same open page.
//   node save_force.mjs URL
import { launch } from "../../tests/wispjs/browser.mjs";

const ROUNDS = 15;

const browser = await launch();
try {
  const page = await browser.newPage();
  await page.goto(process.argv[2]);
  await page.evaluate(() => window.wisp.ready.then(() => true));
  const times = await page.evaluate(async (rounds) => {
    const root = document.documentElement;
    const token = root.getAttribute("savetoken");
    const edit = document.getElementById("edit");
    const force = [], bare = [];
    for (let i = 0; i < rounds; i++) {
      edit.textContent = "force " + i;
      await window.wisp.save.flush({ timeoutMs: 60000 });
      edit.textContent = "force " + i + "!";
      await Promise.resolve(); // the edit is noted, so force's save covers it
      let t = performance.now();
      const r = await window.wisp.save.force();
      force.push(performance.now() - t);
      if (!r.ok) throw new Error("force: " + r.code);
      t = performance.now();
      const a = await fetch("/_/save/" + token, {
        method: "POST",
        headers: { "If-Match": root.getAttribute("documentetag"), "Content-Type": "text/html" },
        body: "<!DOCTYPE html>" + root.outerHTML.replace("force " + i + "!", "bare " + i),
      });
      const j = await a.json();
      bare.push(performance.now() - t);
      if (!j.etag || a.status !== 200) throw new Error("bare: " + a.status);
      root.setAttribute("documentetag", j.etag);
    }
    return { force, bare };
  }, ROUNDS);
  const median = (v) => [...v].sort((x, y) => x - y)[Math.floor(v.length / 2)];
  const f = median(times.force), b = median(times.bare);
  console.log(`wisp.save.force() 5 MiB: median ${f.toFixed(1)} ms; bare fetch of outerHTML: median ${b.toFixed(1)} ms`);
  console.log(`ratio force/bare: ${(f / b).toFixed(2)} (goal <= 1.50: ${f / b <= 1.5 ? "met" : "missed"})`);
} finally {
  await browser.close();
}
