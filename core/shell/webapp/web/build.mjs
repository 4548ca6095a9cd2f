// Builds the dashboard's web application and the document template folder
// into one output folder:
//
//   node build.mjs <output folder>
//
// writes <output>/local-app (the entry module and the style sheet, named by
// their content, the nine web fonts, and manifest.json) and
// <output>/document-templates (the template pages, their thumbnails and
// manifest.json with each carried page's size and digest). The output
// depends only on the sources: building twice gives the same bytes.
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, rmSync, writeFileSync, existsSync, renameSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const out = process.argv[2];
if (!out) {
  console.error("usage: node build.mjs <output folder>");
  process.exit(2);
}

// The nine carried font files: package, file name inside its files/ folder.
export const FONTS = [
  ["ibm-plex-mono", "ibm-plex-mono-latin-400-normal.woff2"],
  ["ibm-plex-mono", "ibm-plex-mono-latin-500-normal.woff2"],
  ["ibm-plex-mono", "ibm-plex-mono-latin-600-normal.woff2"],
  ["ibm-plex-sans", "ibm-plex-sans-latin-400-normal.woff2"],
  ["ibm-plex-sans", "ibm-plex-sans-latin-400-italic.woff2"],
  ["ibm-plex-sans", "ibm-plex-sans-latin-500-normal.woff2"],
  ["ibm-plex-sans", "ibm-plex-sans-latin-600-normal.woff2"],
  ["newsreader", "newsreader-latin-400-normal.woff2"],
  ["newsreader", "newsreader-latin-400-italic.woff2"],
];

let esbuild;
try {
  esbuild = await import("esbuild");
} catch {
  console.error("dashapp build: esbuild is not installed in core/shell/webapp/web: run scripts/setup");
  process.exit(1);
}

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const fail = (text) => {
  console.error("dashapp build: " + text);
  process.exit(1);
};

function buildApp(dir) {
  const pkg = JSON.parse(readFileSync(join(here, "package.json"), "utf8"));
  const files = new Map(); // path inside the folder -> bytes
  const js = esbuild.buildSync({
    entryPoints: [join(here, "src/main.js")],
    bundle: true,
    minify: true,
    format: "esm",
    target: "es2022",
    charset: "utf8",
    legalComments: "none",
    logLevel: "warning",
    loader: { ".html": "text" },
    write: false,
  }).outputFiles[0].contents;
  const css = esbuild.transformSync(readFileSync(join(here, "src/style.css"), "utf8"), {
    loader: "css",
    minify: true,
    charset: "utf8",
    legalComments: "none",
  }).code;
  // Named by content, so a new build never meets a cached old file.
  const jsPath = `assets/app-${sha256(js).slice(0, 12)}.js`;
  const cssPath = `assets/app-${sha256(css).slice(0, 12)}.css`;
  files.set(jsPath, Buffer.from(js));
  files.set(cssPath, Buffer.from(css, "utf8"));
  for (const [font, name] of FONTS) {
    const from = join(here, "node_modules/@fontsource", font, "files", name);
    if (!existsSync(from)) fail(`the font ${name} is missing: run scripts/setup`);
    files.set("assets/" + name, readFileSync(from));
  }
  const paths = [...files.keys()].sort();
  const manifest = {
    version: 1,
    protocol: 1,
    package: pkg.version,
    entry: { javascript: jsPath, css: [cssPath] },
    assets: paths.map((p) => ({ path: p, bytes: files.get(p).length, sha256: sha256(files.get(p)) })),
  };
  for (const p of paths) {
    mkdirSync(dirname(join(dir, p)), { recursive: true });
    writeFileSync(join(dir, p), files.get(p));
  }
  writeFileSync(join(dir, "manifest.json"), JSON.stringify(manifest, null, 2) + "\n");
}

const ID = /^[a-z0-9-]+$/;
function buildTemplates(dir) {
  const src = join(here, "../templates");
  const entries = JSON.parse(readFileSync(join(src, "catalogue.json"), "utf8"));
  if (!Array.isArray(entries)) fail("templates/catalogue.json is not a list");
  const seen = new Set();
  const manifest = entries.map((e) => {
    if (!ID.test(e.id) || seen.has(e.id)) fail(`template id ${JSON.stringify(e.id)} is not a new id of a-z, 0-9 and -`);
    seen.add(e.id);
    const thumb = readFileSync(join(src, e.thumbnail));
    mkdirSync(join(dir, "thumbnails"), { recursive: true });
    writeFileSync(join(dir, e.thumbnail), thumb);
    const entry = {
      id: e.id,
      file: e.file,
      name: e.name,
      description: e.description,
      thumbnail: e.thumbnail,
      listed: e.listed === true,
    };
    if (e.startsPrivate) entry.startsPrivate = true;
    // A template whose page this build does not carry records no size.
    const page = join(src, e.file);
    if (existsSync(page)) {
      const bytes = readFileSync(page);
      writeFileSync(join(dir, e.file), bytes);
      entry.bytes = bytes.length;
      entry.sha256 = sha256(bytes);
    } else {
      entry.bytes = 0;
      entry.sha256 = "";
    }
    return entry;
  });
  writeFileSync(join(dir, "manifest.json"), JSON.stringify(manifest, null, 2) + "\n");
}

// Built beside the output and moved in whole.
const work = out + ".work";
rmSync(work, { recursive: true, force: true });
mkdirSync(join(work, "local-app"), { recursive: true });
mkdirSync(join(work, "document-templates"), { recursive: true });
buildApp(join(work, "local-app"));
buildTemplates(join(work, "document-templates"));
rmSync(out, { recursive: true, force: true });
renameSync(work, out);
