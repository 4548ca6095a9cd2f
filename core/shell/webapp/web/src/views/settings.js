import { h } from "../dom.js";
import { actionButton, showOutcome } from "../controls.js";
import { SETTINGS_PANES, pagePath } from "../routes.js";
import { formatBytes, formatTime } from "../format.js";
import { filesPath, noFolders } from "./summary.js";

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
  // What someone typed or chose and has not saved survives a redraw.
  body.addEventListener("input", (e) => e.target.name && (e.target.dataset.dirty = "1"));
  body.addEventListener("change", (e) => e.target.name && (e.target.dataset.dirty = "1"));
  return {
    root,
    update(s) {
      const kept = [...body.querySelectorAll("input[name], select[name]")].filter((e) => e.dataset.dirty).map((e) => [e.name, e.value]);
      const focused = body.contains(document.activeElement) && document.activeElement.name;
      body.replaceChildren(...paneContent(ctx, page.pane, s));
      for (const [name, value] of kept) {
        const e = body.querySelector(`[name="${name}"]`);
        if (!e) continue;
        e.value = value;
        e.dataset.dirty = "1";
      }
      if (focused) body.querySelector(`[name="${focused}"]`)?.focus();
    },
  };
}

function row(label, ...value) {
  return h("div", { class: "field" }, h("span", { class: "label" }, label), h("span", { class: "value" }, ...value));
}

const onOff = (v) => (v ? "On" : "Off");

function prefToggle(ctx, label, key, value) {
  return row(label, onOff(value), " ", actionButton(ctx, value ? "Turn Off" : "Turn On", "prefs.set", () => ({ key, value: !value }), { noteKey: key }));
}

function choiceField(ctx, label, key, value, options) {
  const select = h("select", { "aria-label": label, name: key }, options.map(([v, title]) => h("option", { value: v, selected: v === value }, title)));
  return row(label, select, " ", actionButton(ctx, "Save", "prefs.set", () => ({ key, value: select.value }), { noteKey: key }));
}

function paneContent(ctx, pane, s) {
  const p = s.preferences || {};
  const host = s.host || {};
  switch (pane) {
    case "general": {
      const name = h("input", { type: "text", name: "yourName", value: p.yourName || "", "aria-label": "Your name" });
      return [
        prefToggle(ctx, "Open at login", "openAtLogin", p.openAtLogin),
        choiceField(ctx, "Appearance", "appearance", p.appearance || "system", [["system", "Match the system"], ["light", "Light"], ["dark", "Dark"]]),
        row("Your name", name, " ", actionButton(ctx, "Save", "prefs.set", () => ({ key: "yourName", value: name.value.trim() }), { noteKey: "yourName" })),
        prefToggle(ctx, "Sign changes with your name", "useName", p.useName),
        row("Version", host.version || ""),
      ];
    }
    case "ai": {
      const tools = p.aiEditTools || [];
      return [
        prefToggle(ctx, "AI editing", "aiEditing", p.aiEditing),
        tools.length
          ? choiceField(ctx, "AI edit tool", "aiEditTool", p.aiEditTool || "", tools.map((t) => [t.id, t.found ? t.id : `${t.id} (not found)`]))
          : row("AI edit tool", p.aiEditTool || "none found"),
        prefToggle(ctx, "Agent sessions", "agentSessions", p.agentSessions),
        prefToggle(ctx, "Let apps ask AI to read", "aiReadApps", p.aiReadApps),
      ];
    }
    case "files": {
      const ft = s.fileTypes || {};
      return [
        row("Opens HTML files", onOff(ft.htmlOpenWith), " ", actionButton(ctx, ft.htmlOpenWith ? "Turn Off" : "Turn On", "fileTypes.setHTMLOpenWith", () => ({ on: !ft.htmlOpenWith }))),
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
    case "apps": {
      const apps = s.installedApps || [];
      return [
        prefToggle(ctx, "HTML file apps", "pageApps", p.pageApps),
        row("Treat apps from elsewhere as yours", onOff(p.dangerApps), " ", actionButton(ctx, p.dangerApps ? "Turn Off" : "Turn On", "apps.setDanger", () => ({ on: !p.dangerApps }))),
        ...apps.map((a) => row(a.name || a.id, actionButton(ctx, "Open", "app.open", () => ({ id: a.id })))),
        apps.length ? null : h("p", { class: "muted" }, "No apps installed."),
      ].filter(Boolean);
    }
    case "updates": {
      const u = s.update || {};
      return [
        row("Current version", u.current || host.version || ""),
        row("Ready to install", u.ready || "none"),
        prefToggle(ctx, "Update automatically", "autoUpdate", u.automatic),
        h("p", {}, actionButton(ctx, "Check Now", "update.check", () => ({})), actionButton(ctx, "Install Update", "update.start", () => ({}))),
      ];
    }
    case "advanced":
      return [
        portForm(ctx, host.port),
        row("Dashboard", host.dashboardURL || ""),
        row("Service", host.service || "", " ", actionButton(ctx, "Restart Service", "service.restart", () => ({}))),
        h("p", {}, actionButton(ctx, "Show Log", "app.revealLog", () => ({}))),
      ];
    case "sync": {
      const sy = s.sync || {};
      const synced = (s.folders || []).filter((f) => f.synced);
      return [
        row("Connected", sy.connected ? `as ${sy.username}` : "No"),
        row("Last finished", formatTime(sy.lastFinishedAt) || "never"),
        sy.connected ? row("Sync", sy.paused ? "Paused" : "On", " ", actionButton(ctx, sy.paused ? "Resume" : "Pause", "sync.setPaused", () => ({ paused: !sy.paused }))) : null,
        ...synced.map((f) => row(f.name, h("a", { href: pagePath("synced", f.id, "history") }, "History"))),
        sy.connected ? h("p", {}, actionButton(ctx, "Disconnect", "sync.disconnect", () => ({}))) : null,
      ].filter(Boolean);
    }
  }
  return [];
}

// The port: a change that would stop running work is refused first with
// "restart-stops-work"; the person may then restart anyway.
function portForm(ctx, port) {
  const input = h("input", { type: "number", name: "port", min: 1, max: 65535, value: port || "", "aria-label": "Port" });
  const note = h("span", { class: "note", role: "status" });
  const send = async (confirmed) => {
    const outcome = await ctx.run("host.setPort", { port: Number(input.value), confirmed });
    ctx.notes.set("host.setPort port", outcome);
    draw(outcome);
  };
  const anyway = h("button", { type: "button", hidden: true, onclick: () => send(true) }, "Restart Anyway");
  const change = h("button", { type: "button", disabled: !ctx.can("host.setPort"), dataset: { action: "host.setPort" }, onclick: () => send(false) }, "Change Port");
  const draw = (outcome) => {
    showOutcome(note, outcome);
    anyway.hidden = !(outcome.kind === "refused" && outcome.refusal.code === "restart-stops-work");
  };
  if (ctx.notes.has("host.setPort port")) draw(ctx.notes.get("host.setPort port"));
  return row("Port", input, " ", h("span", { class: "control" }, change, anyway, note));
}

function folderTable(ctx, folders) {
  if (!folders.length) return noFolders();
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
