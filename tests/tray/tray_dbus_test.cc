// The tray of the running program as a desktop's panel sees it: a private
// session bus with Debian's status-notifier-watcher, this test registered
// as the host that shows items, the item's properties and its dbusmenu
// layout, signals and clicks.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/host/raw_http.h"
#include "tests/serving/serving_fixture.h"
#include "tests/tray/private_tray.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;

// What a panel shows: visible rows as "label", "label (off)", "-", with
// the visible sub-rows after " > ".
std::vector<std::string> Shown(const Row& root) {
  std::vector<std::string> out;
  for (const Row& r : root.kids) {
    if (!r.visible) continue;
    std::string t = r.separator ? "-" : r.label + (r.enabled ? "" : " (off)");
    for (const Row& k : r.kids) {
      if (k.visible) t += " > " + k.label + (k.enabled ? "" : " (off)");
    }
    out.push_back(t);
  }
  // The notice shown when no dialogs can be asked, and its separator.
  if (!out.empty() && base::HasPrefix(out[0], "Fernwick cannot ask you questions")) out.erase(out.begin(), out.begin() + 2);
  return out;
}

class TrayBus : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    tray_ = PrivateTray::Start(f, &why);
    ASSERT_TRUE(tray_) << why;
    conn_ = tray_->connection();
    ctx_ = tray_->context();
    for (const char* signal : {"LayoutUpdated", "ItemsPropertiesUpdated"}) {
      g_dbus_connection_signal_subscribe(
          conn_, nullptr, "com.canonical.dbusmenu", signal, "/MenuBar", nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GVariant*, gpointer self) {
            static_cast<TrayBus*>(self)->signals_[name]++;
          },
          this, nullptr);
    }
    opened = RecordOpens(f);
    f.WriteConfig(fmt::format("{{\"startOnLogin\":false,\"port\":{}}}", FreePort()));
  }
  void TearDown() override { tray_.reset(); }
  GVariant* Call(const std::string& dest, const std::string& path, const std::string& iface,
                 const std::string& method, GVariant* args) {
    GVariant* r = tray_->Call(dest, path, iface, method, args);
    if (!r) last_error = tray_->last_error();
    return r;
  }
  // The registered item's bus name, once there is one.
  std::string ItemName() {
    for (int i = 0; i < 400; i++) {
      const std::vector<std::string> items = tray_->Items();
      if (!items.empty()) return items[0].substr(0, items[0].find('/'));
      usleep(50000);
    }
    return "";
  }
  std::string TooltipTitle() {
    std::string title;
    for (int i = 0; i < 100 && title.empty(); i++) {
      if (i) usleep(50000);
      GVariant* tip = Call(item, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"));
      EXPECT_TRUE(tip) << last_error;
      if (!tip) return "";
      GVariant* v = nullptr;
      g_variant_get(tip, "(v)", &v);
      const gchar* t = nullptr;
      g_variant_get(v, "(&s@a(iiay)&s&s)", nullptr, nullptr, &t, nullptr);
      title = t ? t : "";
      g_variant_unref(v);
      g_variant_unref(tip);
    }
    return title;
  }
  Row Layout() {
    std::optional<Row> root = tray_->Layout(item, "/MenuBar");
    EXPECT_TRUE(root) << tray_->last_error();
    return root.value_or(Row{});
  }
  void Pump() {
    while (g_main_context_iteration(ctx_, FALSE)) {
    }
  }
  const Row* Find(const Row& root, const std::string& label) {
    for (const Row& r : root.kids) {
      if (r.label == label) return &r;
    }
    return nullptr;
  }

  HostFolders f;
  std::unique_ptr<PrivateTray> tray_;
  std::string opened, item, last_error;
  std::map<std::string, int> signals_;
  GMainContext* ctx_ = nullptr;
  GDBusConnection* conn_ = nullptr;
};

TEST_F(TrayBus, TheMenuFollowsRecentFilesAndItsClicksOpenThem) {
  auto host = HostProcess::Start(f, {});
  ASSERT_TRUE(host->WaitForLine("Starting system tray..."));
  item = ItemName();
  ASSERT_FALSE(item.empty());
  // The item is registered before its first tooltip is set (hosts hear
  // NewToolTip), so the title may take a moment to show.
  EXPECT_EQ(TooltipTitle(), "Fernwick");

  // The rows of actions the core lists as carried out on its own tray are
  // enabled (the dashboard and the update check are listed always; every
  // core has an apps host, so installing an app is listed too).
  std::vector<std::string> want = {"Fernwick 2.3.0 (off)", "-", "Open dashboard", "Open a file…",
                                   "Install an app…", "Recent HTML files > No recent HTML files (off)", "-",
                                   "Settings…", "Check for updates…", "-", "Quit"};
  // The first row shows the version once the start's release check has
  // ended, which on a loaded machine takes seconds: waited for, up to 60 s.
  Row root;
  for (int i = 0; i < 1200 && Shown(root) != want; i++) {
    if (i) usleep(50000);
    root = Layout();
  }
  EXPECT_EQ(Shown(root), want);

  // A file handed over later shows under Recent on the next refresh, with
  // property updates only.
  Pump();
  signals_.clear();
  std::string doc = f.home + "/notes/plan.html";
  fs::create_directories(f.home + "/notes");
  std::ofstream(doc) << "<html><body>x</body></html>";
  ASSERT_EQ(RunFernwick(f, {doc}).code, 0);
  want[5] = "Recent HTML files > plan.html";
  for (int i = 0; i < 200 && Shown(root) != want; i++) {
    usleep(50000);
    root = Layout();
  }
  EXPECT_EQ(Shown(root), want);
  Pump();
  EXPECT_EQ(signals_["LayoutUpdated"], 0);
  EXPECT_GT(signals_["ItemsPropertiesUpdated"], 0);

  // Its click opens it again.
  const Row* recent = Find(root, "Recent HTML files");
  ASSERT_TRUE(recent);
  ASSERT_FALSE(recent->kids.empty());
  for (int i = 0; i < 200 && FileLines(opened).size() < 1; i++) usleep(50000);
  ASSERT_EQ(FileLines(opened).size(), 1u);
  GVariant* clicked = Call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", recent->kids[0].id, "clicked", g_variant_new_string(""), 0u));
  ASSERT_TRUE(clicked) << last_error;
  g_variant_unref(clicked);
  for (int i = 0; i < 200 && FileLines(opened).size() < 2; i++) usleep(50000);
  auto lines = FileLines(opened);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], lines[0]);
  EXPECT_TRUE(base::HasSuffix(lines[1], "/notes/plan.html")) << lines[1];

  // SIGTERM ends the tray without asking.
  EXPECT_EQ(host->Stop(SIGTERM), 0);
  bool exited = false;
  for (const std::string& l : host->Lines()) exited = exited || base::Contains(l, "Tray exited");
  EXPECT_TRUE(exited);
}

// Each click runs on its own: while the file chooser of "Open a file…"
// waits for the person, a recent file's row still opens it.
TEST_F(TrayBus, AnOpenChooserHoldsUpNoOtherRow) {
  StandInZenity zenity;
  zenity.Install(f);
  auto host = HostProcess::Start(f, {});
  ASSERT_TRUE(host->WaitForLine("Starting system tray..."));
  item = ItemName();
  ASSERT_FALSE(item.empty());
  std::string doc = f.home + "/notes/plan.html";
  fs::create_directories(f.home + "/notes");
  std::ofstream(doc) << "<html><body>x</body></html>";
  ASSERT_EQ(RunFernwick(f, {doc}).code, 0);
  Row root;
  const Row* recent = nullptr;
  for (int i = 0; i < 200; i++) {
    root = Layout();
    recent = Find(root, "Recent HTML files");
    if (recent && !recent->kids.empty() && recent->kids[0].visible && recent->kids[0].label == "plan.html") break;
    recent = nullptr;
    usleep(50000);
  }
  ASSERT_TRUE(recent);
  for (int i = 0; i < 200 && FileLines(opened).empty(); i++) usleep(50000);
  ASSERT_EQ(FileLines(opened).size(), 1u);
  auto click = [&](int id) {
    GVariant* r = Call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u));
    ASSERT_TRUE(r) << last_error;
    g_variant_unref(r);
  };
  const Row* open = Find(root, "Open a file…");
  ASSERT_TRUE(open);
  click(open->id);
  ASSERT_TRUE(zenity.WaitForQuestions(1));  // the chooser is shown and waits
  // The chooser gives up on its own after ten minutes.
  std::vector<std::string> asked = zenity.Questions()[0];
  EXPECT_NE(std::find(asked.begin(), asked.end(), "--file-selection"), asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), "--timeout=600"), asked.end());
  click(recent->kids[0].id);
  for (int i = 0; i < 200 && FileLines(opened).size() < 2; i++) usleep(50000);
  ASSERT_EQ(FileLines(opened).size(), 2u) << f.ReadLog();
  EXPECT_EQ(FileLines(opened)[1], FileLines(opened)[0]);
  EXPECT_EQ(zenity.Questions().size(), 1u);
  zenity.AnswerAll(1);  // the chooser is cancelled
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

// A kept copy makes the menu offer "Recovered changes…", and its click
// opens the page through a one-time link.
TEST_F(TrayBus, RecoveredChangesOpensItsPage) {
  std::string doc = f.home + "/notes/plan.html";
  fs::create_directories(f.home + "/notes");
  std::ofstream(doc) << "<html><body>first</body></html>";
  {
    // A restore keeps the bytes it replaced.
    auto first = HostProcess::Start(f, {"--no-tray", doc});
    for (int i = 0; i < 200 && FileLines(opened).empty(); i++) usleep(50000);
    ASSERT_EQ(FileLines(opened).size(), 1u);
    SiteURL page = SplitURL(FileLines(opened)[0]);
    int port = std::stoi(page.host.substr(page.host.rfind(':') + 1));
    RawAnswer served = Request(port, page.host, page.path, "GET", "Sec-Fetch-Dest: document\r\n");
    auto at = served.body.find(" savetoken=\"");
    ASSERT_NE(at, std::string::npos);
    std::string token = served.body.substr(at + 12, served.body.find('"', at + 12) - at - 12);
    auto post = [&](const std::string& target, const std::string& body) {
      return ParseAnswer(RawExchange(port, "POST " + target + " HTTP/1.1\r\nHost: " + page.host +
                                               "\r\nSec-Fetch-Site: same-origin\r\nContent-Length: " +
                                               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body));
    };
    ASSERT_EQ(post("/_/save/" + token, "<html><body>second</body></html>").status, 200);
    RawAnswer list = Request(port, page.host, "/_/versions/" + token);
    auto versions = json::Read(list.body);
    ASSERT_TRUE(versions) << list.body;
    const json::Value* all = versions->Find("versions");
    ASSERT_TRUE(all && all->IsArray() && all->array().size() == 2) << list.body;
    std::string oldest = all->array()[1]["name"].string();
    ASSERT_EQ(post("/_/restore/" + token + "/" + oldest, "").status, 200);
    EXPECT_EQ(first->Stop(SIGTERM), 0);
  }
  auto host = HostProcess::Start(f, {});
  ASSERT_TRUE(host->WaitForLine("Starting system tray..."));
  item = ItemName();
  ASSERT_FALSE(item.empty());
  Row root;
  const Row* recovered = nullptr;
  for (int i = 0; i < 200 && !recovered; i++) {
    if (i) usleep(50000);
    root = Layout();
    recovered = Find(root, "Recovered changes…");
  }
  ASSERT_TRUE(recovered) << fmt::format("{}", fmt::join(Shown(root), " | "));
  EXPECT_TRUE(recovered->enabled);
  size_t before = FileLines(opened).size();
  GVariant* r = Call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                     g_variant_new("(isvu)", recovered->id, "clicked", g_variant_new_string(""), 0u));
  ASSERT_TRUE(r) << last_error;
  g_variant_unref(r);
  for (int i = 0; i < 200 && FileLines(opened).size() <= before; i++) usleep(50000);
  ASSERT_EQ(FileLines(opened).size(), before + 1) << f.ReadLog();
  std::string link = FileLines(opened).back();
  ASSERT_TRUE(link.starts_with("http://127.0.0.1:")) << link;
  std::string rest = link.substr(7);
  std::string loopback = rest.substr(0, rest.find('/'));
  int port = std::stoi(loopback.substr(loopback.find(':') + 1));
  RawAnswer opened_page = Request(port, loopback, rest.substr(rest.find('/')));
  EXPECT_EQ(opened_page.status, 303) << opened_page.body;
  std::string cookie = opened_page.header["set-cookie"];
  cookie = cookie.substr(0, cookie.find(';'));
  RawAnswer listed = Request(port, loopback, "/recovered", "GET", "Cookie: " + cookie + "\r\n");
  EXPECT_EQ(listed.status, 200);
  EXPECT_NE(listed.body.find("plan.html"), std::string::npos) << listed.body.substr(0, 400);
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

// A keyless core only reads the release information: "Check for updates…"
// tells the person what it says, and a newer release shows in the menu.
TEST_F(TrayBus, CheckForUpdatesTellsWhatTheReleaseInformationSays) {
  std::string notices = RecordNotices(f);
  std::string info = f.root + "/info.json";
  std::ofstream(info) << R"({"latest":"0.0.1","url":"https://example.test/get"})";
  int port = FreePort();
  base::ProcessOptions o;
  o.argv = {"node", "-e",
            "const fs=require('fs');require('http').createServer((q,s)=>{s.setHeader('content-type',"
            "'application/json');s.end(fs.readFileSync(process.argv[1]))}).listen(+process.argv[2],'127.0.0.1',"
            "()=>console.log('listening'))",
            info, std::to_string(port)};
  o.out = base::Stdio::kPipe;
  auto server = base::Process::Start(o);
  ASSERT_TRUE(server);
  char c = 0;
  pollfd pfd{server->stdout_fd(), POLLIN, 0};
  while (c != '\n' && ::poll(&pfd, 1, 20000) > 0 && ::read(server->stdout_fd(), &c, 1) == 1) {
  }
  ASSERT_EQ(c, '\n') << "the release information server did not come up";
  f.extra_env["FERNWICK_RELEASE_INFO"] = fmt::format("http://127.0.0.1:{}/info.json", port);
  auto host = HostProcess::Start(f, {});
  ASSERT_TRUE(host->WaitForLine("Starting system tray..."));
  ASSERT_TRUE(host->WaitForLine("Self-update is off: no feed signing key is built in")) << f.ReadLog();
  item = ItemName();
  ASSERT_FALSE(item.empty());
  auto click = [&](const std::string& label) {
    const Row* row = nullptr;
    Row root;
    for (int i = 0; i < 200 && !(row && row->enabled); i++) {
      if (i) usleep(50000);
      root = Layout();
      row = Find(root, label);
    }
    ASSERT_TRUE(row && row->enabled) << fmt::format("{}", fmt::join(Shown(root), " | "));
    GVariant* r = Call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", row->id, "clicked", g_variant_new_string(""), 0u));
    ASSERT_TRUE(r) << last_error;
    g_variant_unref(r);
  };
  auto told = [&](const std::string& text) {
    for (int i = 0; i < 200; i++) {
      std::string got = base::ReadFile(notices).value_or("");
      if (got.find(text) != std::string::npos) return true;
      usleep(50000);
    }
    return false;
  };
  click("Check for updates…");
  ASSERT_TRUE(told("Fernwick is up to date\n")) << base::ReadFile(notices).value_or("") << f.ReadLog();
  EXPECT_TRUE(told(" is the newest version.\n"));
  std::ofstream(info) << R"({"latest":"99.0.0","url":"https://example.test/get"})";
  click("Check for updates…");
  ASSERT_TRUE(told("Fernwick 99.0.0 is available. Choose Update available in the tray menu to download it.\n"))
      << base::ReadFile(notices).value_or("");
  EXPECT_TRUE(host->WaitForLine("Update available: v99.0.0 at https://example.test/get")) << f.ReadLog();
  Row root;
  for (int i = 0; i < 200 && !Find(root, "Update available: 99.0.0"); i++) {
    if (i) usleep(50000);
    root = Layout();
  }
  EXPECT_TRUE(Find(root, "Update available: 99.0.0")) << fmt::format("{}", fmt::join(Shown(root), " | "));
  EXPECT_EQ(host->Stop(SIGTERM), 0);
  (void)server->KillGroup();
}

TEST_F(TrayBus, WithoutAHostTheCoreRunsWithoutTray) {
  // The panel goes away: the watcher has no host left to show items.
  tray_->ClosePanel();
  auto host = HostProcess::Start(f, {});
  auto why = host->WaitForLine("No system tray: ");
  ASSERT_TRUE(why);
  EXPECT_TRUE(base::Contains(*why, "the StatusNotifierWatcher has no host that shows status items")) << *why;
  EXPECT_TRUE(host->WaitForLine("Running without tray, waiting for signal..."));
  EXPECT_EQ(host->Stop(SIGTERM), 0);
  // Without any session bus the same.
  f.extra_env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + f.root + "/no-bus";
  host = HostProcess::Start(f, {});
  why = host->WaitForLine("No system tray: ");
  ASSERT_TRUE(why);
  EXPECT_TRUE(base::Contains(*why, "statusitem: no session bus")) << *why;
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

TEST_F(TrayBus, AChosenFileOpensAndQuitAsksAboutUnsavedEdits) {
  std::string why;
  auto display = PrivateDisplay::Start(&why);
  ASSERT_TRUE(display) << "no private display: " << why;
  f.extra_env["DISPLAY"] = display->name();
  auto host = HostProcess::Start(f, {});
  ASSERT_TRUE(host->WaitForLine("Starting system tray..."));
  item = ItemName();
  ASSERT_FALSE(item.empty());
  std::string doc = f.home + "/notes/plan.html";
  fs::create_directories(f.home + "/notes");
  std::ofstream(doc) << "<html><body>x</body></html>";
  ASSERT_EQ(RunFernwick(f, {doc}).code, 0);
  for (int i = 0; i < 200 && FileLines(opened).empty(); i++) usleep(50000);
  ASSERT_EQ(FileLines(opened).size(), 1u);
  SiteURL page = SplitURL(FileLines(opened)[0]);
  int port = std::stoi(page.host.substr(page.host.rfind(':') + 1));
  RawAnswer served = Request(port, page.host, page.path, "GET", "Sec-Fetch-Dest: document\r\n");
  auto at = served.body.find(" savetoken=\"");
  ASSERT_NE(at, std::string::npos);
  std::string token = served.body.substr(at + 12, served.body.find('"', at + 12) - at - 12);
  std::string body = "{\"tab\":\"t1\",\"seq\":1,\"unsaved\":true}";
  RawAnswer reported = ParseAnswer(RawExchange(
      port, "POST /_/unsaved/" + token + " HTTP/1.1\r\nHost: " + page.host +
                "\r\nConnection: close\r\nSec-Fetch-Site: same-origin\r\nContent-Type: application/json\r\n"
                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  ASSERT_EQ(reported.status, 204) << reported.body;

  Row root = Layout();
  const Row* quit = Find(root, "Quit");
  ASSERT_TRUE(quit);
  auto click = [&](int id) {
    GVariant* r = Call(item, "/MenuBar", "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", id, "clicked", g_variant_new_string(""), 0u));
    ASSERT_TRUE(r) << last_error;
    g_variant_unref(r);
  };
  // "Open a file…" asks for the file in the system's chooser and opens it.
  std::string other = f.home + "/notes/other.html";
  std::ofstream(other) << "<html><body>y</body></html>";
  const Row* open = Find(root, "Open a file…");
  ASSERT_TRUE(open);
  click(open->id);
  // zenity can take many seconds to show its chooser on a loaded machine.
  std::string win;
  for (int i = 0; i < 1200 && win.empty(); i++) {
    auto shown = display->Windows("Open a file");
    if (!shown.empty()) win = shown.front();
    else usleep(50000);
  }
  ASSERT_FALSE(win.empty()) << f.ReadLog();
  auto xdotool = [&](std::vector<std::string> argv) {
    base::ProcessOptions o;
    o.argv = std::move(argv);
    o.env = std::map<std::string, std::string>{{"DISPLAY", display->name()}, {"PATH", "/usr/bin:/bin"}};
    (void)base::Run(o, "", std::chrono::seconds(10));
  };
  // On a loaded machine the chooser may lose keys while it takes the focus:
  // while it is still shown, the path is typed again.
  for (int attempt = 0; attempt < 6 && !display->Windows("Open a file").empty(); attempt++) {
    xdotool({"xdotool", "windowfocus", "--sync", win});
    usleep(300000);
    xdotool({"xdotool", "key", "--window", win, "ctrl+l"});
    usleep(200000);
    xdotool({"xdotool", "key", "--window", win, "ctrl+a"});
    xdotool({"xdotool", "type", "--window", win, other});
    usleep(300000);
    xdotool({"xdotool", "key", "--window", win, "Return"});
    for (int i = 0; i < 200 && !display->Windows("Open a file").empty(); i++) usleep(50000);
  }
  for (int i = 0; i < 400 && FileLines(opened).size() < 2; i++) usleep(50000);
  ASSERT_EQ(FileLines(opened).size(), 2u)
      << "chooser still shown: " << !display->Windows("Open a file").empty() << "\n" << f.ReadLog();
  EXPECT_TRUE(base::HasSuffix(FileLines(opened)[1], "/notes/other.html")) << FileLines(opened)[1];

  // Quit asks one question at a time: a click that comes while the last
  // one is still being ended (its window gone, its answer not yet taken)
  // is dropped, so the item is clicked again every two seconds until the
  // question shows (up to the two minutes a first dialog may take).
  auto ask_quit = [&] {
    for (int i = 0; i < 2400; i++) {
      if (i % 40 == 0) click(quit->id);
      if (!display->Windows("You have unsaved edits").empty()) return true;
      usleep(50000);
    }
    return false;
  };
  // "Keep open" is the default button: the core keeps running.
  ASSERT_TRUE(ask_quit()) << f.ReadLog();
  ASSERT_TRUE(display->Answer("You have unsaved edits", {"Return"})) << f.ReadLog();
  EXPECT_EQ(Request(port, "127.0.0.1:" + std::to_string(port), "/").status, 200);
  // Asked again, "Discard and quit" ends it with the documents logged.
  ASSERT_TRUE(ask_quit()) << f.ReadLog();
  ASSERT_TRUE(display->Answer("You have unsaved edits", {"shift+Tab", "Return"})) << f.ReadLog();
  EXPECT_EQ(host->Wait(), 0);
  EXPECT_TRUE(base::Contains(f.ReadLog(), "Quitting with unsaved edits: notes/plan.html")) << f.ReadLog();
}

}  // namespace
}  // namespace fernwick::testing
