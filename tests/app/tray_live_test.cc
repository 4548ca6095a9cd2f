// The desktop app's tray item over the core built in this tree, as a
// desktop's panel sees it: a private session bus with Debian's
// status-notifier-watcher and this test registered as the host that shows
// items, both up before the app starts (Qt asks once whether a host is
// there), on a display of its own with the xcb platform (Qt registers a
// tray item only through that platform's theme). The core's question about
// a page turns the icon to its alert form; Activate opens the panel, which
// marks the question seen; the menu lists it under "Needs you (1)"; its
// "Open dashboard" reaches the browser.
#include <gio/gio.h>

#include "tests/app/app_fixture.h"
#include "tests/app/unjudged_page.h"
#include "tests/tray/private_tray.h"

namespace fernwick::testing {
namespace {

class LiveTrayItem : public LiveAppEntry {
 protected:
  void SetUp() override {
    LiveAppEntry::SetUp();
    if (!UseDisplay()) GTEST_SKIP() << "needs a display (runs on a display server of its own)";
    WriteSettings();
    std::string why;
    tray = PrivateTray::Start(folders, &why);
    ASSERT_TRUE(tray) << why;
  }
  void TearDown() override {
    if (app) {
      ::kill(app->pid(), SIGTERM);
      app->Wait(std::chrono::seconds(60));
    }
    tray.reset();
  }
  // The value of the item's property (none when the call failed).
  GVariant* Property(const std::string& object, const char* iface, const char* name) {
    GVariant* r = tray->Call(item, object, "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", iface, name));
    if (!r) return nullptr;
    GVariant* v = nullptr;
    g_variant_get(r, "(v)", &v);
    g_variant_unref(r);
    return v;
  }
  // Whether the item's largest icon pixmap has the alert's red dot.
  std::optional<bool> IconHasDot() {
    GVariant* v = Property("/StatusNotifierItem", "org.kde.StatusNotifierItem", "IconPixmap");
    if (!v) return std::nullopt;
    GVariantIter* it = nullptr;
    g_variant_get(v, "a(iiay)", &it);
    int w = 0, h = 0, best = 0;
    GVariant* bytes = nullptr;
    std::string argb;
    while (g_variant_iter_loop(it, "(ii@ay)", &w, &h, &bytes)) {
      if (w * h <= best) continue;
      best = w * h;
      gsize n = 0;
      const auto* data = static_cast<const char*>(g_variant_get_fixed_array(bytes, &n, 1));
      argb.assign(data, n);
    }
    g_variant_iter_free(it);
    g_variant_unref(v);
    if (argb.empty()) return std::nullopt;
    for (size_t i = 0; i + 3 < argb.size(); i += 4) {
      const auto a = static_cast<unsigned char>(argb[i]), r = static_cast<unsigned char>(argb[i + 1]),
                 g = static_cast<unsigned char>(argb[i + 2]), b = static_cast<unsigned char>(argb[i + 3]);
      if (a > 200 && r > 180 && g < 110 && b < 90) return true;
    }
    return false;
  }
  // The menu's layout as a panel reads it: told first that it shows.
  Row Layout() {
    GVariant* shown = tray->Call(item, menuPath, "com.canonical.dbusmenu", "AboutToShow", g_variant_new("(i)", 0));
    if (shown) g_variant_unref(shown);
    std::optional<Row> root = tray->Layout(item, menuPath);
    EXPECT_TRUE(root) << tray->last_error();
    return root.value_or(Row{});
  }
  std::string Xdotool(std::vector<std::string> args) {
    base::ProcessOptions o;
    o.argv = {"xdotool"};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    auto r = base::Run(o, "", std::chrono::seconds(20));
    return r && r->status.ok() ? r->out : "";
  }
  static const Row* Find(const Row& root, const std::string& label) {
    for (const Row& r : root.kids)
      if (r.label == label) return &r;
    return nullptr;
  }

  std::unique_ptr<PrivateTray> tray;
  std::unique_ptr<HostProcess> app;
  std::string item, menuPath;
};

TEST_F(LiveTrayItem, TheIconTheClickThePanelAndTheMenu) {
  // The page in the core's home, recorded as the person's own.
  folders.home = home;
  folders.config_dir = home + "/c/fernwick";
  const std::string page = app::testing::WriteUnjudgedPage(folders);
  Go();
  app = HostProcess::Start(folders, {page});
  ASSERT_TRUE(Until([&] { return tray->Items().size() == 1; })) << Read(trace);
  const std::string registered = tray->Items()[0];
  item = registered.substr(0, registered.find('/'));
  GVariant* menu = Property("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Menu");
  ASSERT_NE(menu, nullptr) << tray->last_error();
  menuPath = g_variant_get_string(menu, nullptr);
  g_variant_unref(menu);
  EXPECT_EQ(IconHasDot(), false);

  // The page asks; its question earns the dot.
  ASSERT_TRUE(Until([&] { return !Read(opens).empty(); })) << Read(trace);
  const std::string url = Read(opens).substr(0, Read(opens).find('\n'));
  app::testing::AskFromShownPage(url);
  ASSERT_TRUE(Until([&] { return IconHasDot() == true; })) << Read(trace);
  EXPECT_EQ(tray->Items().size(), 1u);

  // A left click: the panel shows, the question is marked seen, the icon
  // is the plain one.
  GVariant* act = tray->Call(item, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
                             g_variant_new("(ii)", 640, 20));
  ASSERT_NE(act, nullptr) << tray->last_error();
  g_variant_unref(act);
  const std::string seen = R"((?m)^\{"args":\{"ids":\["[^"]+"\]\},"id":"[0-9A-F-]{36}","type":"waiting\.markSeen"\}$)";
  ASSERT_TRUE(Until([&] { return Count(Read(trace), seen) == 1; })) << Read(trace);
  EXPECT_TRUE(Until([&] { return IconHasDot() == false; }));
  EXPECT_TRUE(Until([&] { return !Xdotool({"search", "--onlyvisible", "--name", "^Fernwick$"}).empty(); }));

  // The menu lists the question under "Needs you (1)"; asking for it marks
  // what waits seen again.
  Row root = Layout();
  const Row* needs = Find(root, "Needs you (1)");
  ASSERT_NE(needs, nullptr);
  ASSERT_EQ(needs->kids.size(), 1u);
  EXPECT_EQ(needs->kids[0].label, "made.html wants to use files in Drafts");
  EXPECT_TRUE(Until([&] { return Count(Read(trace), seen) == 2; })) << Read(trace);

  // "Open dashboard" in the menu: the core is asked and the browser gets
  // the address.
  const Row* dashboard = Find(root, "Open dashboard");
  ASSERT_NE(dashboard, nullptr);
  const size_t before = FileLines(opens).size();
  GVariant* ev = tray->Call(item, menuPath, "com.canonical.dbusmenu", "Event",
                            g_variant_new("(isvu)", dashboard->id, "clicked", g_variant_new_int32(0), 0u));
  ASSERT_NE(ev, nullptr) << tray->last_error();
  g_variant_unref(ev);
  EXPECT_TRUE(Until([&] { return Count(Read(trace), R"((?m)^\{"id":"[0-9A-F-]{36}","type":"dashboard\.open"\}$)") == 1; }))
      << Read(trace);
  EXPECT_TRUE(Until([&] { return FileLines(opens).size() > before; })) << Read(opens);
  EXPECT_TRUE(FileLines(opens).back().starts_with("http://")) << Read(opens);
}

}  // namespace
}  // namespace fernwick::testing
