// Numbers and times as people read them.

export function formatBytes(n) {
  const v = Number(n) || 0;
  if (v < 1024) return v + " bytes";
  const units = ["KB", "MB", "GB", "TB"];
  let x = v;
  let i = -1;
  do {
    x /= 1024;
    i++;
  } while (x >= 1024 && i < units.length - 1);
  return (x >= 10 ? Math.round(x) : Math.round(x * 10) / 10) + " " + units[i];
}

export function formatTime(text) {
  if (!text) return "";
  const d = new Date(text);
  if (Number.isNaN(d.getTime())) return String(text);
  return d.toLocaleString(undefined, { year: "numeric", month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
}

export function plural(n, one, many) {
  return `${n} ${n === 1 ? one : many}`;
}

// The breadcrumbs of a folder-relative path: [{name, parent}], the folder
// itself first (parent "").
export function breadcrumbs(rootName, parent) {
  const crumbs = [{ name: rootName, parent: "" }];
  const parts = String(parent || "").split("/").filter((p) => p && p !== ".");
  parts.forEach((p, i) => crumbs.push({ name: p, parent: parts.slice(0, i + 1).join("/") }));
  return crumbs;
}
