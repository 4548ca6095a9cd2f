// The dashboard application: navigation, the newest snapshot, and the page
// shown for the address.
import { h } from "./dom.js";
import { createClient } from "./api.js";
import { followEvents, isNewer } from "./events.js";
import { matchPage } from "./routes.js";
import { runAction } from "./controls.js";
import { summaryView } from "./views/summary.js";
import { needsYouView } from "./views/needs_you.js";
import { recentView } from "./views/recent.js";
import { versionsView } from "./views/versions.js";
import { filesView, servedDocumentView, historyView } from "./views/files.js";
import { panelView } from "./views/panel.js";
import { settingsView, settingsFolderView, settingsProgramView } from "./views/settings.js";
import { newView } from "./views/new.js";

const VIEWS = {
  summary: summaryView,
  "needs-you": needsYouView,
  recent: recentView,
  versions: versionsView,
  files: filesView,
  "served-document": servedDocumentView,
  history: historyView,
  panel: panelView,
  settings: settingsView,
  "settings-folder": settingsFolderView,
  "settings-program": settingsProgramView,
  new: newView,
};

const NAV = [
  ["/", "Summary"],
  ["/needs-you", "Needs you"],
  ["/recent", "Recent"],
  ["/new", "New"],
  ["/panel", "Panel"],
  ["/settings", "Settings"],
];

export function startApp({ win, mount, token }) {
  const doc = win.document;
  const client = createClient({ fetchFn: win.fetch.bind(win), token, newId: () => win.crypto.randomUUID() });
  let snapshot = null;
  let view = null;
  let viewKey = "";
  const main = h("main", { class: "content", id: "content" });
  const nav = h("nav", { class: "side", "aria-label": "Dashboard" });
  const conn = h("p", { class: "connection", role: "status", hidden: true });
  const notice = h("p", { class: "notice", role: "status", hidden: true });
  const product = (doc.querySelector('meta[name="workspace-product"]') || {}).content || "Fernwick";
  mount.replaceChildren(h("div", { class: "shell" }, h("header", { class: "brand" }, product), nav, h("div", { class: "body" }, conn, notice, main)));

  const ctx = {
    client,
    // Outcomes of actions by control, for as long as the page is open.
    notes: new Map(),
    can: (type) => !!(snapshot && snapshot.host && snapshot.host.can && snapshot.host.can[type] === true),
    run: async (type, args) => {
      const outcome = await runAction(client, type, args);
      if (outcome.snapshot) apply(outcome.snapshot);
      return outcome;
    },
    path: () => win.location.pathname,
    search: () => win.location.search,
    navigate,
    // Shows another page in place of this one (no new history entry).
    replace: (href) =>
      queueMicrotask(() => {
        win.history.replaceState(null, "", href);
        route();
      }),
    openTab: (url) => win.open(url, "_blank", "noopener"),
  };

  function drawNav() {
    const waiting = snapshot ? (snapshot.waiting || []).length : 0;
    const path = win.location.pathname;
    nav.replaceChildren(
      ...NAV.map(([href, title]) => {
        const current = href === "/" ? path === "/" : path === href || path.startsWith(href + "/");
        return h(
          "a",
          { href, class: current ? "current" : "", "aria-current": current ? "page" : false },
          title,
          href === "/needs-you" && waiting ? h("span", { class: "count" }, String(waiting)) : null,
        );
      }),
    );
  }

  function route() {
    const page = matchPage(win.location.pathname);
    const key = win.location.pathname;
    drawNav();
    if (view && key === viewKey && view.reroute) {
      view.reroute();
      return;
    }
    viewKey = key;
    if (!page) {
      view = null;
      main.replaceChildren(h("section", { class: "page" }, h("h1", {}, "Not found"), h("p", {}, "This page isn't part of the dashboard.")));
      return;
    }
    view = VIEWS[page.name](ctx, page);
    main.replaceChildren(view.root);
    if (snapshot && view.update) view.update(snapshot);
    doc.title = `${product} Dashboard`;
  }

  function navigate(href) {
    win.history.pushState(null, "", href);
    route();
  }

  function apply(s) {
    if (!isNewer(snapshot, s)) return;
    snapshot = s;
    notice.hidden = !s.notice;
    notice.textContent = s.notice || "";
    drawNav();
    if (view && view.update) view.update(s);
  }

  doc.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.ctrlKey || e.shiftKey || e.altKey) return;
    const a = e.target.closest && e.target.closest("a[href]");
    if (!a || a.target || a.origin !== win.location.origin) return;
    if (!matchPage(a.pathname)) return;
    e.preventDefault();
    navigate(a.pathname + a.search);
  });
  win.addEventListener("popstate", route);

  route();
  const events = followEvents({
    fetchFn: win.fetch.bind(win),
    token,
    sleep: (ms) => new Promise((r) => win.setTimeout(r, ms)),
    onState: (state) => {
      conn.hidden = state === "open";
      conn.textContent =
        state === "forbidden" ? "Fernwick restarted. Reload this page to go on." : state === "open" ? "" : "Reconnecting to Fernwick\u2026";
    },
    onSnapshot: (ev) => apply(ev.snapshot),
  });
  return { ctx, events };
}
