// An app window's own powers (LiveAppPowers) under Xvfb with openbox, on a
// session bus of the test's own with status-notifier-watcher (the test is
// the panel showing items) and a fake notification service: global
// shortcuts with a real core whose questions are answered through
// request.answer, pressed with xdotool; the tray item read and clicked over
// dbusmenu, notifications, page menus and staying on top over a scripted
// link that approves every call natively.
#include <signal.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/json/writer.h"
#include "tests/apphost/bridge_run.h"
#include "tests/apphost/portals.h"
#include "tests/apphost/scripted_window.h"
#include "tests/tray/private_tray.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr char kTaken[] =
    "Another app or the desktop already uses this shortcut, so choose a different key combination.";

// The page: wispapp details gather in events, keys the page itself is
// given in keys.
std::string PowersPage(const std::string& title, const std::string& can = "[]") {
  return fmt::format(
      R"(<!doctype html><html><head><title>{}</title><script type="text/x-wisp-app">)"
      R"({{"window":{{"width":800,"height":600}},"can":{}}}</script></head><body><h1>{}</h1><script>)"
      "window.events = []; window.keys = []; window.replies = {{}};"
      "addEventListener('wispapp', e => events.push(e.detail));"
      "addEventListener('keydown', e => {{ if (e.key.length === 1) keys.push((e.ctrlKey ? 'Ctrl+' : '') +"
      " (e.shiftKey ? 'Shift+' : '') + e.key.toUpperCase()) }});"
      "{}</script></body></html>\n",
      title, can, title, kBeginScript);
}

// A message to the page bridge.
std::string Message(const std::string& id, const std::string& power, const std::string& method,
                    const std::string& args = "{}") {
  return fmt::format(R"({{id:"{}",power:"{}",method:"{}",args:{}}})", id, power, method, args);
}

std::string Signal(const std::string& name, const std::string& id) {
  return Norm(fmt::format(R"({{"kind":"signal","name":"{}","id":"{}"}})", name, id));
}

class LiveAppPowers : public ::testing::Test, public BridgeRun {
 protected:
  void SetUp() override {
    if (!run_.skip.empty()) GTEST_SKIP() << run_.skip;
    if (!base::LookPath("openbox") || !base::LookPath("xprop") || !base::LookPath("xdotool"))
      GTEST_SKIP() << "openbox, xprop and xdotool are needed (scripts/setup installs them)";
    base::ProcessOptions wm;
    wm.argv = {"openbox", "--sm-disable"};
    wm.env_entries = {"DISPLAY=" + run_.display.name(), "HOME=" + run_.f.root, "PATH=/usr/bin:/bin"};
    wm.out = wm.err = base::Stdio::kNull;
    auto started = base::Process::Start(wm);
    ASSERT_TRUE(started);
    wm_ = std::move(*started);
    ASSERT_TRUE(Eventually([&] { return X({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).find("window id") != std::string::npos; },
                           seconds(60)));
    std::string why;
    tray_ = PrivateTray::Start(run_.f, &why);
    if (!tray_) GTEST_SKIP() << why;
    // The app's icon, as its launcher installed it.
    const std::string icons = run_.f.root + "/data/icons/hicolor/256x256/apps";
    fs::create_directories(icons);
    QImage icon(256, 256, QImage::Format_ARGB32);
    icon.fill(QColor(0x2a, 0x7a, 0xe2));
    icon.save(QString::fromStdString(icons + "/fernwick-pageapp-0123456789abcdef.png"));
  }
  void TearDown() override {
    window_.reset();
    pages_.clear();
    StopCore();
    for (base::Process* p : {&notes_, &wm_})
      if (p->pid() > 0 && !p->Exited()) p->Signal(SIGTERM), (void)p->Wait();
  }

  // A program's output on the test's display.
  std::string X(const std::vector<std::string>& argv) {
    base::ProcessOptions o;
    o.argv = argv;
    o.env_entries = {"DISPLAY=" + run_.display.name()};
    auto r = base::Run(o, "", seconds(30));
    return r && r->status.ok() ? r->out : "";
  }
  // The ids of the windows named name that are mapped now.
  std::string Shown(const std::string& name) { return X({"xdotool", "search", "--onlyvisible", "--name", name}); }
  // Keys pressed on the display (grabs see them wherever the focus is).
  void Press(const std::string& keys) { X({"xdotool", "key", "--clearmodifiers", keys}); }

  // The window over a scripted link, its page open; bus: the session bus.
  bool Scripted(const std::string& bus) {
    window_ = std::make_unique<ScriptedWindow>(run_.f.root + "/scripted",
                                               std::vector<std::string>{"DISPLAY=" + run_.display.name(),
                                                                        "DBUS_SESSION_BUS_ADDRESS=" + bus,
                                                                        "XDG_DATA_HOME=" + run_.f.root + "/data"});
    std::string why;
    if (window_->Open(PowersPage("Powers"), "Powers", &why)) return true;
    ADD_FAILURE() << why;
    return false;
  }
  json::Value Call(const std::string& message) { return window_->Call(message); }

  // The fake notification service on the tray's bus; its record.
  std::string StartNotifications() {
    const std::string out = run_.f.root + "/notifications.txt";
    base::ProcessOptions o;
    o.argv = {FAKE_NOTIFICATIONS, out};
    o.env_entries = {"DBUS_SESSION_BUS_ADDRESS=" + tray_->address()};
    o.out = base::Stdio::kPipe;
    auto p = base::Process::Start(o);
    EXPECT_TRUE(p);
    if (!p) return out;
    notes_ = std::move(*p);
    std::string line;
    for (char c; ::read(notes_.stdout_fd(), &c, 1) == 1 && c != '\n';) line += c;
    EXPECT_EQ(line, "ready");
    return out;
  }

  // The one tray item's bus name (none until it is there).
  std::string Item() {
    std::string found;
    Eventually([&] {
      const std::vector<std::string> items = tray_->Items();
      if (items.size() == 1) found = items[0].substr(0, items[0].find('/'));
      return !found.empty();
    }, seconds(60));
    return found;
  }

  // The real core under a desktop channel of the test's own (its
  // questions answered through request.answer) over these apps of the
  // person's own, their code accepted; each window's page is reached over a
  // debugging port of its own.
  bool StartCore(const std::vector<std::pair<SeedApp, std::string>>& apps) {
    Seed(apps);
    // One debugging port per window (the launcher's arguments: --app-window
    // and the app's id).
    std::string cases;
    for (const auto& [app, html] : apps) {
      ports_[app.id] = FreePort();
      cases += fmt::format("  {}) p={};;\n", app.id, ports_[app.id]);
    }
    const fs::path dir = fs::path(run_.f.Program()).parent_path();
    WriteFile(run_.f.extra_env["FERNWICK_APP_WINDOW"],
              fmt::format("#!/bin/sh\ncase \"$2\" in\n{}esac\n"
                          "QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:$p exec {} \"$@\"\n",
                          cases, (dir / "fernwick-pageapp").string()));
    for (const auto& [app, html] : apps)
      if (!AcceptCode(app, html)) return false;
    return BridgeRun::StartCore();
  }
  // Opens app through the core and connects to its page, titled title.
  bool OpenApp(const SeedApp& app, const std::string& title) {
    if (!BridgeRun::OpenApp(app)) return false;
    std::string ws;
    Eventually([&] {
      const json::Value list = ParseJSON(X({"curl", "-s", fmt::format("http://127.0.0.1:{}/json/list", ports_[app.id])}));
      for (size_t i = 0; list.IsArray() && i < list.size(); i++)
        if (list[i]["type"].StringOr("") == "page" && list[i]["title"].StringOr("") == title)
          ws = std::string(list[i]["webSocketDebuggerUrl"].StringOr(""));
      return !ws.empty();
    }, seconds(180));
    pages_[title] = ws.empty() ? nullptr : DevToolsPage::Connect(ws);
    return pages_[title] && Eventually([&] { return pages_[title]->Evaluate(kBridgeUp).BoolOr(false); }, seconds(120));
  }
  // The page of window title calls message after a click in it (the
  // person's own request); a question it raises is answered answer.
  json::Value Ask(const std::string& title, const std::string& message, const std::string& answer = "allow") {
    DevToolsPage& page = *pages_[title];
    if (!run_.Click("^" + title + "$", 400, 300)) return json::Value();
    const std::string name = fmt::format("r{}", acts_++);
    page.Evaluate(fmt::format("begin({}, {})", json::Quoted(name), message));
    const std::string reply = fmt::format("replies[{}]", json::Quoted(name));
    bool answered = false;
    Eventually([&] {
      if (page.Evaluate(reply + " != null").BoolOr(false)) return true;
      const json::Value q = Pending("appPower");
      if (q.IsNull() || answered) return false;
      answered = Act("request.answer", fmt::format(R"({{"id":"{}","revision":{},"answer":"{}"}})", q["id"].StringOr(""),
                                                   q["revision"].IntOr(0), answer))
                     .status == 200;
      return false;
    }, seconds(120));
    return page.Evaluate(reply);
  }

  // The page's menus in the window's bar, its first open, drawn into the
  // build folder.
  void PageMenus(bool dark);

  base::Process wm_, notes_;
  std::unique_ptr<Portals> portals_;
  std::unique_ptr<PrivateTray> tray_;
  std::unique_ptr<ScriptedWindow> window_;
  std::map<std::string, std::unique_ptr<DevToolsPage>> pages_;  // by title
  std::map<std::string, int> ports_;                           // app id → debugging port
};

TEST_F(LiveAppPowers, AShortcutIsHeldByOneWindowUntilItLetsGoOrIsRevoked) {
  // Notes is from elsewhere: the core asks before each new shortcut.
  const SeedApp notes{"0123456789abcdef", "Notes", run_.f.home + "/elsewhere/notes.html", "", "elsewhere"};
  const SeedApp tally{"fedcba9876543210", "Tally", run_.f.home + "/notes/tally.html", "", "yours"};
  ASSERT_TRUE(StartCore({{notes, PowersPage("Notes", R"(["shortcuts"])")}, {tally, PowersPage("Tally", R"(["shortcuts"])")}}))
      << Log();
  ASSERT_TRUE(OpenApp(notes, "Notes")) << Log();
  ASSERT_TRUE(OpenApp(tally, "Tally")) << Log();
  auto reg = [](const std::string& combo) { return Message("k", "shortcuts", "register", "{accelerator:'" + combo + "'}"); };
  EXPECT_EQ(Text(Ask("Notes", reg("Ctrl+Shift+P"))), Norm(R"({"ok":true,"value":{"id":"s1"}})"));
  Press("ctrl+shift+p");
  ASSERT_TRUE(Eventually([&] { return pages_["Notes"]->Evaluate("events.length > 0").BoolOr(false); }, seconds(60)));
  EXPECT_EQ(Text(pages_["Notes"]->Evaluate("events")), "[" + Signal("shortcut", "s1") + "]");
  EXPECT_EQ(Text(Ask("Notes", reg("Alt+Shift+K"))), Norm(R"({"ok":true,"value":{"id":"s2"}})"));
  // The core's own rules come first.
  EXPECT_EQ(Ask("Notes", reg("Ctrl+P"))["code"].StringOr(""), "invalid");

  // Another app's window cannot take it: its refused grab uses up s1.
  EXPECT_EQ(Text(Ask("Tally", reg("Ctrl+Shift+P"))),
            Norm(fmt::format(R"({{"ok":false,"code":"unavailable","message":"{}"}})", kTaken)));
  EXPECT_TRUE(Ask("Notes", Message("u", "shortcuts", "unregisterAll"))["ok"].BoolOr(false));
  EXPECT_EQ(Text(Ask("Notes", reg("Ctrl+Alt+J"))), Norm(R"({"ok":true,"value":{"id":"s3"}})"));
  EXPECT_EQ(Text(Ask("Tally", reg("Ctrl+Shift+P"))), Norm(R"({"ok":true,"value":{"id":"s2"}})"));

  // "Never" for the next one: the core withdraws the power and the window
  // lets every grab go, so another window may hold Ctrl+Alt+J.
  const json::Value never = Ask("Notes", reg("Ctrl+Shift+L"), "never");
  EXPECT_EQ(never["code"].StringOr(""), "never") << Text(never);
  ASSERT_TRUE(Eventually([&] { return pages_["Notes"]->Evaluate("events.length > 1").BoolOr(false); }, seconds(60)));
  EXPECT_EQ(Text(pages_["Notes"]->Evaluate("events[1]")), Norm(R"({"kind":"revoke","powers":["shortcuts"]})"));
  EXPECT_EQ(Text(Ask("Tally", reg("Ctrl+Alt+J"))), Norm(R"({"ok":true,"value":{"id":"s3"}})"));
  Press("ctrl+alt+j");
  ASSERT_TRUE(Eventually([&] { return pages_["Tally"]->Evaluate("events.length > 0").BoolOr(false); }, seconds(60)));
  EXPECT_EQ(Text(pages_["Tally"]->Evaluate("events")), "[" + Signal("shortcut", "s3") + "]");
  EXPECT_EQ(pages_["Notes"]->Evaluate("events.length").IntOr(0), 2);
}

TEST_F(LiveAppPowers, TheTrayItemKeepsTheAppRunningUntilTheCoreWithdrawsIt) {
  ASSERT_TRUE(Scripted(tray_->address()));
  std::string entries = R"({id:"x",label:"Entry 0"})";
  for (int i = 1; i < 30; i++) entries += fmt::format(R"(,{{id:"e{0}",label:"Entry {0}"}})", i);
  EXPECT_EQ(Text(Call(Message("t", "menu-bar", "set",
                              "{title:'Notes today',tooltip:'Two notes open',keepRunning:true,menu:[" + entries + "]}"))),
            Norm(R"({"ok":true,"value":null})"));
  const std::string item = Item();
  ASSERT_FALSE(item.empty());
  // One of the item's properties, its value unwrapped; null when the call failed.
  auto property = [&](const char* name) -> GVariant* {
    GVariant* r = tray_->Call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (r == nullptr) return nullptr;
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    g_variant_unref(r);
    return v;
  };
  GVariant* v = property("Title");
  ASSERT_NE(v, nullptr) << tray_->last_error();
  EXPECT_STREQ(g_variant_get_string(v, nullptr), "Notes today");
  g_variant_unref(v);
  // Its tooltip: the title and the page's tooltip; its icon: the app's.
  v = property("ToolTip");
  ASSERT_NE(v, nullptr) << tray_->last_error();
  const gchar* tip_title = nullptr;
  const gchar* tip_text = nullptr;
  g_variant_get(v, "(&s@a(iiay)&s&s)", nullptr, nullptr, &tip_title, &tip_text);
  EXPECT_STREQ(tip_title, "Notes today");
  EXPECT_STREQ(tip_text, "Two notes open");
  g_variant_unref(v);
  v = property("IconPixmap");
  ASSERT_NE(v, nullptr) << tray_->last_error();
  ASSERT_EQ(g_variant_n_children(v), 1u);
  gint32 width = 0, height = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(v, 0, "(ii@ay)", &width, &height, &bytes);
  EXPECT_EQ(width, 32);
  // The icon's blue, opaque: A, R, G, B.
  gsize n = 0;
  const auto* argb = static_cast<const uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
  ASSERT_EQ(n, 32u * 32u * 4u);
  EXPECT_EQ(std::vector<int>(argb, argb + 4), (std::vector<int>{0xff, 0x2a, 0x7a, 0xe2}));
  g_variant_unref(bytes);
  g_variant_unref(v);

  // The first 24 entries, a separator, Open and Quit.
  std::optional<Row> menu = tray_->Layout(item, "/MenuBar");
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->kids.size(), 27u);
  for (int i = 0; i < 24; i++) EXPECT_EQ(menu->kids[i].label, fmt::format("Entry {}", i));
  EXPECT_TRUE(menu->kids[24].separator);
  EXPECT_EQ(menu->kids[25].label, "Open Notes");
  EXPECT_EQ(menu->kids[26].label, "Quit Notes");
  auto click = [&](int id) {
    GVariant* r = tray_->Call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                              g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u));
    ASSERT_NE(r, nullptr) << tray_->last_error();
    g_variant_unref(r);
  };
  click(menu->kids[0].id);
  ASSERT_TRUE(window_->Until("events.length > 0"));
  EXPECT_EQ(Text(window_->Eval("events[0]")), Signal("menu-bar", "x"));

  // Closing only hides the window, without a question.
  ASSERT_TRUE(run_.Keys("^Notes$", {"ctrl+w"}));
  ASSERT_TRUE(Eventually([&] { return Shown("^Notes$").empty(); }, seconds(60)));
  EXPECT_FALSE(window_->Ended(seconds(0)));
  click(menu->kids[25].id);
  ASSERT_TRUE(Eventually([&] { return !Shown("^Notes$").empty(); }, seconds(60)));

  // Withdrawn by the core while hidden: the app has nothing left and ends.
  ASSERT_TRUE(run_.Keys("^Notes$", {"ctrl+w"}));
  ASSERT_TRUE(Eventually([&] { return Shown("^Notes$").empty(); }, seconds(60)));
  ASSERT_TRUE(window_->Push(R"({"type":"push","name":"revoke","powers":["menu-bar"]})"));
  EXPECT_TRUE(window_->Ended(seconds(120)));
  EXPECT_TRUE(Eventually([&] { return tray_->Items().empty(); }, seconds(60)));
  EXPECT_EQ(Slurp(run_.f.root + "/scripted/seen").find("alert"), std::string::npos);
}

TEST_F(LiveAppPowers, ANewDocumentDropsTheTrayTheMenusTheGrabsAndTheLevel) {
  ASSERT_TRUE(Scripted(tray_->address()));
  EXPECT_TRUE(Call(Message("t", "menu-bar", "set", "{menu:[{id:'a',label:'A'}]}"))["ok"].BoolOr(false));
  EXPECT_TRUE(Call(Message("m", "app", "setMenu",
                           "{sections:[{label:'Tools',items:[{id:'tidy',label:'Tidy',accelerator:'Ctrl+Shift+Y'}]}]}"))
                  ["ok"]
                      .BoolOr(false));
  EXPECT_EQ(Text(Call(Message("k", "shortcuts", "register", "{accelerator:'Ctrl+Shift+U'}"))),
            Norm(R"({"ok":true,"value":{"id":"s1"}})"));
  EXPECT_TRUE(Call(Message("o", "always-on-top", "set", "{on:true}"))["ok"].BoolOr(false));
  ASSERT_FALSE(Item().empty());
  const std::string id = run_.Windows("^Notes$").empty() ? "" : run_.Windows("^Notes$").front();
  auto above = [&] { return X({"xprop", "-id", id, "_NET_WM_STATE"}).find("_NET_WM_STATE_ABOVE") != std::string::npos; };
  EXPECT_TRUE(Eventually(above, seconds(60)));

  ASSERT_TRUE(run_.Keys("^Notes$", {"ctrl+shift+y"}));
  Press("ctrl+shift+u");
  ASSERT_TRUE(window_->Until("events.length >= 2")) << Text(window_->Eval("events"));
  EXPECT_EQ(Text(window_->Eval("events")), "[" + Signal("menu", "tidy") + "," + Signal("shortcut", "s1") + "]");

  ASSERT_TRUE(window_->Eval("window.oldLoad = true").BoolOr(false));
  ASSERT_TRUE(Eventually([&] { return window_->Eval("location.reload(), true").BoolOr(false); }, seconds(10)));
  ASSERT_TRUE(window_->Reconnect("Powers", "window.oldLoad !== true && typeof begin === 'function'"));
  EXPECT_TRUE(Eventually([&] { return tray_->Items().empty(); }, seconds(60)));
  EXPECT_TRUE(Eventually([&] { return !above(); }, seconds(60)));
  // The page menu's and the shortcut's keys now reach the page itself.
  ASSERT_TRUE(run_.Click("^Notes$", 400, 300));
  ASSERT_TRUE(run_.Keys("^Notes$", {"ctrl+shift+y", "ctrl+shift+u"}));
  ASSERT_TRUE(window_->Until("keys.length >= 2")) << Text(window_->Eval("keys"));
  EXPECT_EQ(Text(window_->Eval("keys")), R"(["Ctrl+Shift+Y","Ctrl+Shift+U"])");
  EXPECT_EQ(Text(window_->Eval("events")), "[]");
}

TEST_F(LiveAppPowers, NotificationsReplaceTheirTagAndAClickShowsTheWindow) {
  ASSERT_TRUE(Scripted(tray_->address()));
  EXPECT_EQ(Text(Call(Message("n0", "notifications", "show", "{title:'One',tag:'a'}"))),
            Norm(R"({"ok":false,"code":"permission_denied","message":"Notifications are not available on this desktop, so show the message in the app instead."})"));
  const std::string record = StartNotifications();
  EXPECT_EQ(Text(Call(Message("n1", "notifications", "show", "{title:'One',body:'First',tag:'a'}"))),
            Norm(R"({"ok":true,"value":null})"));
  EXPECT_TRUE(Call(Message("n2", "notifications", "show", "{title:'Two',body:'Second',tag:'a'}"))["ok"].BoolOr(false));
  EXPECT_TRUE(Call(Message("n3", "notifications", "show", "{title:'Three'}"))["ok"].BoolOr(false));
  EXPECT_EQ(Slurp(record), "1 0 Notes|One|First|default,\n1 1 Notes|Two|Second|default,\n2 0 Notes|Three||default,\n");

  const std::vector<std::string> ids = run_.Windows("^Notes$");
  ASSERT_FALSE(ids.empty());
  X({"xdotool", "windowminimize", ids.front()});
  ASSERT_TRUE(Eventually([&] { return Shown("^Notes$").empty(); }, seconds(60)));
  GVariant* r = tray_->Call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                            "test.FakeNotifications", "Click", g_variant_new("(u)", 1u));
  ASSERT_NE(r, nullptr) << tray_->last_error();
  g_variant_unref(r);
  ASSERT_TRUE(window_->Until("events.length > 0"));
  EXPECT_EQ(Text(window_->Eval("events")), "[" + Signal("notification", "a") + "]");
  EXPECT_TRUE(Eventually([&] { return !Shown("^Notes$").empty(); }, seconds(60)));
}

// The menu titles of the window's bar in a picture of the screen: the
// horizontal spans of ink in its middle rows, apart by more than 8 pixels.
std::vector<std::pair<int, int>> Titles(const QImage& screen, QRect bar) {
  std::vector<std::pair<int, int>> spans;
  if (screen.isNull() || !screen.rect().contains(bar)) return spans;
  const QRgb back = screen.pixel(bar.left() + 2, bar.top() + 3);
  int last = -100;
  for (int x = bar.left(); x < bar.right() && x < screen.width(); x++) {
    bool ink = false;
    for (int y = bar.top() + 6; y < bar.top() + 20 && !ink; y++) ink = std::abs(qGray(screen.pixel(x, y)) - qGray(back)) > 60;
    if (!ink) continue;
    if (x - last > 8) spans.push_back({x, x});
    spans.back().second = x;
    last = x;
  }
  return spans;
}

void LiveAppPowers::PageMenus(bool dark) {
  portals_ = std::make_unique<Portals>(run_.f.root + "/portal", std::vector<std::string>{}, dark);
  ASSERT_TRUE(portals_->ready) << portals_->skip;
  ASSERT_TRUE(Scripted(portals_->address));
  const std::string sections =
      "{sections:[{label:'Tools',items:[{id:'q',label:'Quit Tools',accelerator:'Ctrl+Q'},"
      "{id:'sq',label:'Sign Out',accelerator:'Ctrl+Shift+Q'},{id:'off',label:'Archive',enabled:false},"
      "{id:'c',label:'Show Done',checked:true}]},{label:'   ',items:[{id:'b',label:'Blank'}]},"
      "{label:'Share',items:[]},{label:'Fourth',items:[]},{label:'Fifth',items:[]},{label:'Sixth',items:[]}]}";
  EXPECT_TRUE(Call(Message("m", "app", "setMenu", sections))["ok"].BoolOr(false));
  // Ctrl+Shift+Q stayed with its entry.
  ASSERT_TRUE(run_.Keys("^Notes$", {"ctrl+shift+q"}));
  ASSERT_TRUE(window_->Until("events.length > 0"));
  EXPECT_EQ(Text(window_->Eval("events")), "[" + Signal("menu", "sq") + "]");

  const std::vector<std::string> ids = run_.Windows("^Notes$");
  ASSERT_FALSE(ids.empty());
  const std::string geometry = X({"xdotool", "getwindowgeometry", "--shell", ids.front()});
  auto field = [&](const std::string& name) {
    const size_t at = geometry.find("\n" + name + "=");
    return at == std::string::npos ? 0 : std::atoi(geometry.c_str() + at + name.size() + 2);
  };
  const std::string shot = run_.f.root + "/screen.png";
  // The bar: the first row of the window's column in the bar's colour.
  const QRgb bar_colour = dark ? qRgb(0x2b, 0x2b, 0x2d) : qRgb(0xf2, 0xf2, 0xf4);
  QRect bar;
  std::vector<std::pair<int, int>> titles;
  // Notes, File, Edit, View, the first four sections, Window.
  ASSERT_TRUE(Eventually([&] {
    X({SCREEN_GRAB, shot});
    const QImage screen(QString::fromStdString(shot));
    const int x = field("X") + 3;
    for (int y = 0; !screen.isNull() && y < screen.height() && bar.isNull(); y++)
      if (x >= 0 && x < screen.width() && screen.pixel(x, y) == bar_colour) bar = QRect(field("X"), y, field("WIDTH"), 26);
    titles = Titles(screen, bar);
    return titles.size() == 9;
  }, seconds(60))) << titles.size() << " titles in " << geometry;
  const int tools = (titles[4].first + titles[4].second) / 2;
  // The menu shows under its title: the page there changes.
  const QImage before = QImage(QString::fromStdString(shot)).copy(tools - 10, bar.bottom() + 4, 160, 100);
  X({"xdotool", "mousemove", std::to_string(tools), std::to_string(bar.top() + 13), "click", "1"});
  ASSERT_TRUE(Eventually([&] {
    X({SCREEN_GRAB, shot});
    return QImage(QString::fromStdString(shot)).copy(tools - 10, bar.bottom() + 4, 160, 100) != before;
  }, seconds(60)));
  run_.Picture(dark ? "powers-page-menu-dark.png" : "powers-page-menu-light.png");
  if (dark) return;

  // The app menu's About box names the app.
  X({"xdotool", "key", "Escape"});
  const int app = (titles[0].first + titles[0].second) / 2;
  X({SCREEN_GRAB, shot});
  const QImage closed = QImage(QString::fromStdString(shot)).copy(app - 10, bar.bottom() + 4, 160, 60);
  X({"xdotool", "mousemove", std::to_string(app), std::to_string(bar.top() + 13), "click", "1"});
  ASSERT_TRUE(Eventually([&] {
    X({SCREEN_GRAB, shot});
    return QImage(QString::fromStdString(shot)).copy(app - 10, bar.bottom() + 4, 160, 60) != closed;
  }, seconds(60)));
  X({"xdotool", "mousemove", std::to_string(app + 10), std::to_string(bar.bottom() + 4 + 12), "click", "1"});
  EXPECT_TRUE(Eventually([&] { return Slurp(run_.f.root + "/scripted/seen").find("alert Notes|Version 1.0 (1)\n") !=
                                      std::string::npos; }, seconds(60)))
      << Slurp(run_.f.root + "/scripted/seen");
}

TEST_F(LiveAppPowers, PageMenusStandBeforeTheWindowMenuLight) { PageMenus(false); }

TEST_F(LiveAppPowers, PageMenusStandBeforeTheWindowMenuDark) { PageMenus(true); }

}  // namespace
}  // namespace fernwick::testing
