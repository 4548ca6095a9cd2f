import { h } from "../dom.js";
import { actionButton } from "../controls.js";
import { SETTINGS_PANES, pagePath } from "../routes.js";
import { formatBytes, formatTime } from "../format.js";
import { filesPath } from "./summary.js";

const PANE_TITLES = {
  general: "General",
  ai: "AI",
  files: "Files",
  folders: "Folders",
  programs: "Programs",
  apps: "Apps",
  updates: "Updates",
  advanced: "Advanced",
  sync: "Sync",
};

export function settingsView(ctx, page) {
  const root = h("section", { class: "page settings" });
  const nav = h(
    "nav",
    { class: "panes" },
    SETTINGS_PANES.map((p) => h("a", { href: pagePath("settings", p), class: p === page.pane ? "current" : "" }, PANE_TITLES[p])),
  );
  const body = h("div", { class: "pane" });
  root.append(h("h1", {}, "Settings"), nav, body);
  let drawn = false;
  return {
    root,
    update(s) {
      // Panes with fields are drawn once so typing is not lost.
      if (drawn && (page.pane === "general" || page.pane === "advanced")) return;
      drawn = true;
      body.replaceChildren(...paneContent(ctx, page.pane, s));
    },
  };
}

function row(label, ...value) {
  return h("div", { class: "field" }, h("span", { class: "label" }, label), h("span", { class: "value" }, ...value));
}

const onOff = (v) => (v ? "On" : "Off");

function prefToggle(ctx, label, key, value) {
  return row(label, onOff(value), " ", actionButton(ctx, value ? "Turn Off" : "Turn On", "prefs.set", () => ({ key, value: !value })));
}

function paneContent(ctx, pane, s) {
  const p = s.preferences || {};
  const host = s.host || {};
  switch (pane) {
    case "general":
      return [
        prefToggle(ctx, "Open at login", "openAtLogin", p.openAtLogin),
        row("Appearance", p.appearance || "system"),
        row("Your name", p.yourName || "not set"),
        row("Version", host.version || ""),
      ];
    case "ai":
      return [
        prefToggle(ctx, "AI editing", "aiEditing", p.aiEditing),
        row("AI edit tool", p.aiEditTool || "none"),
        ...(p.aiEditTools || []).map((t) => row(t.id, t.found ? "found" : "not found", t.model ? " · " + t.model : "")),
      ];
    case "files": {
      const ft = s.fileTypes || {};
      return [
        row("Opens HTML files", onOff(ft.htmlOpenWith)),
        prefToggle(ctx, "Offline copies", "offlineCopies", p.offlineCopies),
        h("p", {}, actionButton(ctx, "Clear Offline Copies", "offline.clear", () => ({}))),
      ];
    }
    case "folders":
      return [folderTable(ctx, s.folders || [])];
    case "programs":
      return (s.programs || []).length
        ? (s.programs || []).map((pr) => row(pr.name, h("a", { href: pagePath("settings", "programs", pr.id) }, pr.on ? "On" : "Off")))
        : [h("p", { class: "muted" }, "No programs have asked to work on your documents.")];
    case "apps":
      return [
        prefToggle(ctx, "HTML file apps", "pageApps", p.pageApps),
        ...(s.installedApps || []).map((a) => row(a.name || a.id, a.path || "")),
        (s.installedApps || []).length ? null : h("p", { class: "muted" }, "No apps installed."),
      ].filter(Boolean);
    case "updates": {
      const u = s.update || {};
      return [
        row("Current version", u.current || host.version || ""),
        row("Ready to install", u.ready || "none"),
        prefToggle(ctx, "Update automatically", "automaticUpdates", u.automatic),
        h("p", {}, actionButton(ctx, "Check Now", "update.check", () => ({})), actionButton(ctx, "Install Update", "update.start", () => ({}))),
      ];
    }
    case "advanced":
      return [portForm(ctx, host.port), row("Dashboard", host.dashboardURL || "")];
    case "sync": {
      const sy = s.sync || {};
      return [
        row("Connected", sy.connected ? `as ${sy.username}` : "No"),
        row("Last finished", formatTime(sy.lastFinishedAt) || "never"),
        sy.connected ? actionButton(ctx, sy.paused ? "Resume" : "Pause", "sync.setPaused", () => ({ paused: !sy.paused })) : null,
        h("p", {}, h("a", { href: "/settings/folders" }, "Choose which folders sync")),
      ].filter(Boolean);
    }
  }
  return [];
}

function portForm(ctx, port) {
  const input = h("input", { type: "number", name: "port", min: 1, max: 65535, value: port || "", "aria-label": "Port" });
  return row(
    "Port",
    input,
    " ",
    actionButton(ctx, "Change Port", "host.setPort", () => ({ port: Number(input.value), confirmed: true })),
  );
}

function folderTable(ctx, folders) {
  if (!folders.length) return h("p", { class: "muted" }, "No folders yet. Trust or serve a folder in Fernwick.");
  return h(
    "table",
    { class: "list" },
    h("tbody", {}, folders.map((f) => h("tr", { dataset: { id: f.id } }, h("td", {}, h("a", { href: pagePath("settings", "folders", f.id) }, f.name)), h("td", { class: "muted" }, f.displayPath), h("td", {}, folderActions(ctx, f))))),
  );
}

export function folderActions(ctx, f) {
  const can = f.can || {};
  const why = f.why || {};
  const out = [];
  if (f.served) out.push(actionButton(ctx, "Stop Serving", "folder.stopServing", () => ({ id: f.id }), { why: can.stopServing ? null : { text: "" } }));
  else out.push(actionButton(ctx, "Serve", "folder.serve", () => ({ id: f.id }), { why: can.serve ? null : why.serve || { text: "" } }));
  out.push(actionButton(ctx, f.synced ? "Stop Syncing" : "Sync", "folder.setSynced", () => ({ id: f.id, on: !f.synced }), { why: (f.synced ? can.stopSyncing : can.sync) ? null : why.sync || { text: "" } }));
  if (why.merge && !can.merge) out.push(h("span", { class: "note" }, why.merge.text));
  return out;
}

export function settingsFolderView(ctx, page) {
  const root = h("section", { class: "page settings-folder" });
  return {
    root,
    update(s) {
      const f = (s.folders || []).find((x) => x.id === page.id);
      if (!f) {
        root.replaceChildren(h("h1", {}, "Folder"), h("p", { class: "muted" }, "This folder isn't listed anymore."));
        return;
      }
      root.replaceChildren(
        h("h1", {}, f.name),
        row("Where", f.displayPath || f.path),
        row("State", f.state),
        row("Documents", String(f.documentCount || 0)),
        row("Size", formatBytes(f.storageBytes)),
        f.url ? row("Address", h("a", { href: f.url, target: "_blank", rel: "noopener" }, f.url)) : null,
        h("p", {}, h("a", { href: filesPath(f) }, "Files"), f.synced ? [" · ", h("a", { href: pagePath("synced", f.id, "history") }, "Sync history")] : null),
        h("div", { class: "actions" }, folderActions(ctx, f), actionButton(ctx, "Stop Trusting", "folder.stopTrusting", () => ({ id: f.id }), { why: f.can && f.can.stopTrusting ? null : (f.why && f.why.stopTrusting) || { text: "" } })),
      );
    },
  };
}

export function settingsProgramView(ctx, page) {
  const root = h("section", { class: "page settings-program" });
  return {
    root,
    update(s) {
      const p = (s.programs || []).find((x) => x.id === page.id);
      root.replaceChildren(
        h("h1", {}, p ? p.name : "Program"),
        p
          ? [
              row("Where", p.path || ""),
              row("Allowed documents", String((p.allowedDocuments || []).length)),
              actionButton(ctx, "Remove All Access", "program.removeAllAccess", () => ({ programID: p.id })),
            ]
          : h("p", { class: "muted" }, "This program isn't listed anymore."),
      );
    },
  };
}
