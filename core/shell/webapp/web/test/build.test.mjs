// The build's output depends on the sources only: two builds into folders
// at different places give the same files, byte for byte, and the manifests
// describe what was written.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, dirname, relative } from "node:path";
import { fileURLToPath } from "node:url";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");

function files(dir) {
  const out = new Map();
  const walk = (d) => {
    for (const name of readdirSync(d).sort()) {
      const p = join(d, name);
      if (statSync(p).isDirectory()) walk(p);
      else out.set(relative(dir, p), readFileSync(p));
    }
  };
  walk(dir);
  return out;
}

test("two builds give the same bytes, and the manifests name every file with its size and digest", () => {
  const a = mkdtempSync(join(tmpdir(), "dashapp-a-"));
  const b = mkdtempSync(join(tmpdir(), "dashapp-b-"));
  try {
    execFileSync(process.execPath, [join(web, "build.mjs"), join(a, "out")]);
    execFileSync(process.execPath, [join(web, "build.mjs"), join(b, "nested", "other")]);
    const fa = files(join(a, "out"));
    const fb = files(join(b, "nested", "other"));
    assert.deepEqual([...fa.keys()], [...fb.keys()]);
    for (const [k, v] of fa) assert.ok(v.equals(fb.get(k)), k);

    const app = JSON.parse(fa.get("local-app/manifest.json").toString("utf8"));
    assert.equal(app.protocol, 1);
    const listed = app.assets.map((x) => "local-app/" + x.path).sort();
    assert.deepEqual(listed, [...fa.keys()].filter((k) => k.startsWith("local-app/") && k !== "local-app/manifest.json").sort());
    for (const x of app.assets) {
      const bytes = fa.get("local-app/" + x.path);
      assert.equal(x.bytes, bytes.length, x.path);
      assert.equal(x.sha256, createHash("sha256").update(bytes).digest("hex"), x.path);
    }
    // The entry module and the style sheet are named by their content.
    for (const p of [app.entry.javascript, ...app.entry.css]) {
      const digest = createHash("sha256").update(fa.get("local-app/" + p)).digest("hex");
      assert.match(p, new RegExp(`^assets/app-${digest.slice(0, 12)}\\.(js|css)$`));
    }

    const templates = JSON.parse(fa.get("document-templates/manifest.json").toString("utf8"));
    assert.equal(templates.length, 8);
    for (const t of templates) {
      assert.ok(fa.has("document-templates/" + t.thumbnail), t.thumbnail);
      const page = fa.get("document-templates/" + t.file);
      if (!page) {
        assert.deepEqual([t.bytes, t.sha256], [0, ""], t.id);
        continue;
      }
      assert.equal(t.bytes, page.length, t.id);
      assert.equal(t.sha256, createHash("sha256").update(page).digest("hex"), t.id);
    }
  } finally {
    rmSync(a, { recursive: true, force: true });
    rmSync(b, { recursive: true, force: true });
  }
});
