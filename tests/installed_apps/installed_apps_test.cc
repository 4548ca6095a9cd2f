// The stores of installed apps as a running core opens them: the grants file
// written on a first start, a store of a newer Fernwick left alone with apps
// off, and the version-1 store taken over once.
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/system/platform/download_mark.h"
#include "lib/json/reader.h"
#include "tests/host/host_process.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

enum class Mode { kStandalone, kShell };

// Runs a core in f until it has started, then stops it; stderr on failure.
void RunCore(HostFolders& f, Mode mode, const std::function<void(ShellApp*)>& while_up = nullptr) {
  f.WriteConfig(fmt::format("{{\"startOnLogin\":false,\"port\":{}}}", FreePort()));
  if (mode == Mode::kStandalone) {
    auto host = HostProcess::Start(f, {"--no-tray"});
    ASSERT_TRUE(host->WaitForLine("Running without tray, waiting for signal..."));
    if (while_up) while_up(nullptr);
    EXPECT_EQ(host->Stop(SIGTERM), 0);
    return;
  }
  ShellApp app(f);
  ASSERT_TRUE(app.Boot()) << app.ready << app.Stderr();
  // READY comes before start-up is over; a page request is answered after.
  ASSERT_EQ(Request(app.port, "127.0.0.1:" + std::to_string(app.port), "/").status, 200);
  if (while_up) while_up(&app);
  app.CloseStdin();
  EXPECT_EQ(app.Wait(), 0) << app.Stderr();
}

mode_t Perm(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST(InstalledApps, AFirstStartWritesAnEmptyGrantsFile) {
  for (Mode mode : {Mode::kStandalone, Mode::kShell}) {
    SCOPED_TRACE(mode == Mode::kShell ? "under the desktop app" : "standalone");
    HostFolders f;
    RunCore(f, mode);
    const std::string apps = f.config_dir + "/apps";
    json::Value grants = JSON(Slurp(apps + "/grants-v2.json"));
    EXPECT_EQ(grants["version"].IntOr(0), 2);
    EXPECT_EQ(grants["minReader"].IntOr(0), 2);
    ASSERT_TRUE(grants["grants"].IsArray());
    EXPECT_TRUE(grants["grants"].array().empty());
    EXPECT_EQ(Perm(apps + "/grants-v2.json"), 0600u);
    EXPECT_EQ(Perm(apps), 0700u);
    EXPECT_FALSE(fs::exists(apps + "/installed-v2.json"));
  }
}

TEST(InstalledApps, AStoreOfANewerFernwickIsLeftAloneAndAppsStayOff) {
  HostFolders f;
  const std::string apps = f.config_dir + "/apps", store = apps + "/installed-v2.json";
  fs::create_directories(apps);
  const std::string text =
      R"({"version":3,"minReader":3,"apps":[{"id":"0123456789abcdef","name":"Later","documentPath":"/d/a.html"}]})";
  std::ofstream(store) << text;
  RunCore(f, Mode::kShell, [&](ShellApp* app) {
    RawAnswer snap = app->Call("GET", "/shell/v1/snapshot");
    ASSERT_EQ(snap.status, 200);
    json::Value s = JSON(snap.body);
    ASSERT_TRUE(s["installedApps"].IsArray()) << snap.body.substr(0, 400);
    EXPECT_TRUE(s["installedApps"].array().empty());
    // An effect on the app finds none.
    RawAnswer opened = app->Act(R"({"id":"a1","type":"app.open","args":{"id":"0123456789abcdef"}})");
    EXPECT_EQ(opened.status, 409) << opened.body;
    EXPECT_EQ(JSON(opened.body)["error"]["code"].StringOr(""), "app-failed") << opened.body;
  });
  EXPECT_NE(f.ReadLog().find("HTML file apps: pageapps: " + store +
                             ": jsonkeep: written by a newer Fernwick: it needs a reader of version 3, and this one "
                             "reads version 2"),
            std::string::npos)
      << f.ReadLog();
  EXPECT_EQ(Slurp(store), text);
}

TEST(InstalledApps, TheVersionOneStoreIsTakenOverOnce) {
  HostFolders f;
  const std::string apps = f.config_dir + "/apps", doc = f.home + "/mine.html";
  std::ofstream(doc) << "<html documentid=\"page-1\"><body><script>run()</script></body></html>";
  const char* url = "https://example.com/mine.html";
  if (::setxattr(doc.c_str(), platform::kOriginAttr, url, std::strlen(url), 0) != 0) {
    GTEST_SKIP() << "this file system keeps no user attributes";
  }
  fs::create_directories(apps);
  std::ofstream(apps + "/installed.json") << fmt::format(
      R"({{"version":1,"apps":[
        {{"id":"0123456789abcdef","name":"Mine","documentPath":"{}","documentId":"page-1","origin":"mine"}},
        {{"id":"0123456789abcdef","name":"Copy","documentPath":"/elsewhere/copy.html"}},
        {{"id":"0123456789abcde","name":"Short","documentPath":"/elsewhere/short.html"}}]}})",
      doc);
  RunCore(f, Mode::kStandalone);
  json::Value store = JSON(Slurp(apps + "/installed-v2.json"));
  EXPECT_EQ(store["version"].IntOr(0), 2);
  EXPECT_EQ(store["minReader"].IntOr(0), 2);
  ASSERT_EQ(store["apps"].array().size(), 1u) << Slurp(apps + "/installed-v2.json");
  const json::Value& r = store["apps"][0];
  EXPECT_EQ(r["name"].StringOr(""), "Mine");
  EXPECT_EQ(r["owner"].StringOr(""), "yours");
  EXPECT_TRUE(r["claimed"].BoolOr(false));
  EXPECT_EQ(r["mark"].StringOr(""), platform::MarkDigest(doc).value());
  EXPECT_EQ(r["code"]["accepted"].array().size(), 1u);
  EXPECT_EQ(Perm(apps + "/installed-v2.json"), 0600u);

  // A second start finds nothing more to take over and leaves the store.
  const std::string before = Slurp(apps + "/installed-v2.json");
  RunCore(f, Mode::kShell);
  EXPECT_EQ(Slurp(apps + "/installed-v2.json"), before);
}

}  // namespace
}  // namespace fernwick::testing
