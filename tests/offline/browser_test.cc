// The offline worker and boot script in headless chromium against the
// running program: a document whose stylesheet, font and image come from
// the scriptable upstream, which the driver (drive_offline.mjs) stops and
// starts as it goes.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include "lib/base/file_util.h"
#include "lib/base/process.h"
#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/host/dashboard_client.h"
#include "tests/host/host_process.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;

constexpr std::string_view kOpenLine = "Opening in default browser: ";

std::string Str(const json::Value& v) { return std::string(v.AsString().value_or("")); }
int64_t Int(const json::Value& v) { return v.AsInt().value_or(-1); }
bool Bool(const json::Value& v) { return v.AsBool().value_or(false); }
const json::Array& List(const json::Value& v) {
  static const json::Array none;
  return v.IsArray() ? v.array() : none;
}
std::string Text(const json::Value& v) { return json::WriteScript(v); }

class OfflineBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    port = FreePort();
    up_port = FreePort();
    f.WriteConfig(fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {}\n}}", port));
    opened = RecordOpens(f);
    fs::create_directories(f.home + "/notes");
    f.extra_env["FERNWICK_OFFLINE_TEST_UPSTREAM"] = fmt::format("127.0.0.1:{}", up_port);
  }
  // Starts the host on a document with body; the page's address.
  std::string Start(const std::string& body) {
    const std::string doc = f.home + "/notes/page.html";
    std::ofstream(doc) << fmt::format(
        "<!doctype html><html><head><title>t</title>"
        "<link rel=\"stylesheet\" href=\"http://127.0.0.1:{0}/page.css\"></head>"
        "<body><p id=\"p\">offline</p><img id=\"i\" src=\"http://127.0.0.1:{0}/pic.png\">{1}</body></html>\n",
        up_port, body);
    host = HostProcess::Start(f, {"--no-tray", doc});
    auto line = host->WaitForLine(std::string(kOpenLine));
    if (!line) return "";
    return base::TrimSpace(line->substr(line->find(kOpenLine) + kOpenLine.size()));
  }
  json::Value Drive(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"node", FW_OFFLINE_DRIVER_JS};
    argv.insert(argv.end(), args.begin(), args.end());
    base::ProcessOptions o;
    o.argv = argv;
    auto run = base::Run(o, "", std::chrono::seconds(180));
    if (!run) {
      ADD_FAILURE() << run.error().message();
      return json::Value();
    }
    EXPECT_TRUE(run->status.ok()) << run->err << run->out;
    auto v = json::Read(run->out);
    if (!v) {
      ADD_FAILURE() << "the driver printed no JSON: " << run->out << run->err;
      return json::Value();
    }
    return std::move(*v);
  }
  static void ExpectShown(const json::Value& v, const std::string& what) {
    EXPECT_EQ(Str(v["color"]), "rgb(1, 2, 3)") << what;
    EXPECT_TRUE(Bool(v["font"])) << what;
    EXPECT_EQ(Int(v["width"]), 1) << what;
  }

  HostFolders f;
  int port = 0, up_port = 0;
  std::string opened;
  std::unique_ptr<HostProcess> host;
};

TEST_F(OfflineBrowserTest, PageKeepsWorkingWithoutTheUpstream) {
  // The page also fetches a file of the upstream while it loads.
  const std::string url = Start(fmt::format(
      "<script>fetch(\"http://127.0.0.1:{}/data.json\").then((r) => r.text(), () => {{}});</script>", up_port));
  ASSERT_FALSE(url.empty());
  json::Value seen = Drive({"copies", url, std::to_string(up_port)});
  ASSERT_TRUE(seen.IsObject()) << Text(seen);
  EXPECT_TRUE(Bool(seen["secure"]));
  ExpectShown(seen["first"], "first open");
  EXPECT_EQ(Int(seen["held"]), 4);
  // The copies came from the host's own fetches (no Sec-Fetch-Dest), which
  // the boot script's nomination of the first open asked for: the files the
  // page's elements loaded and the one its script fetched.
  for (const char* path : {"/page.css", "/pic.png", "/font.ttf", "/data.json"}) {
    int by_host = 0, by_browser = 0;
    for (const json::Value& e : List(seen["log"])) {
      if (Str(e["path"]) == path) (Str(e["dest"]).empty() ? by_host : by_browser)++;
    }
    EXPECT_GE(by_host, 1) << path << " " << Text(seen["log"]);
    EXPECT_GE(by_browser, 1) << path;
  }
  ExpectShown(seen["offline"], "upstream stopped");
  ExpectShown(seen["slow"], "upstream slower than 20 s");
  EXPECT_TRUE(Bool(seen["slowWithinUpstreamDelay"]));

  // A first open in a fresh browser with the upstream down reloads once,
  // when the worker controls the page, and the copies answer then.
  json::Value rescue = Drive({"rescue", url, std::to_string(up_port)});
  ASSERT_TRUE(rescue.IsObject()) << Text(rescue);
  EXPECT_EQ(Int(rescue["loads"]), 2) << Text(rescue);
  ExpectShown(rescue["after"], "after the rescue reload");
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

TEST_F(OfflineBrowserTest, PageWithItsOwnWorkerKeepsIt) {
  const std::string url =
      Start("<script>navigator.serviceWorker.register(\"/_/offline/sw.js?own=1\");</script>");
  ASSERT_FALSE(url.empty());
  json::Value seen = Drive({"own", url, std::to_string(up_port)});
  ASSERT_TRUE(seen.IsObject()) << Text(seen);
  ASSERT_EQ(List(seen["scripts"]).size(), 1u) << Text(seen);
  EXPECT_TRUE(Str(List(seen["scripts"])[0]).ends_with("/_/offline/sw.js?own=1"));
  // Nothing nominated: every request the upstream saw was the browser's.
  for (const json::Value& e : List(seen["log"])) EXPECT_FALSE(Str(e["dest"]).empty()) << Text(e);
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

TEST_F(OfflineBrowserTest, SwitchedOffTheStubRemovesTheRegistration) {
  const std::string url = Start("");
  ASSERT_FALSE(url.empty());
  const std::string profile = f.base + "/chromium-profile";
  json::Value first = Drive({"register", url, std::to_string(up_port), profile});
  ASSERT_TRUE(first.IsObject()) << Text(first);
  ASSERT_EQ(List(first["scripts"]).size(), 1u) << Text(first);
  DashboardClient dash(port);
  ASSERT_TRUE(dash.Admit());
  ASSERT_EQ(dash.Act("prefs.set", R"({"key":"offlineCopies","value":false})").status, 200);
  json::Value later = Drive({"update", url, std::to_string(up_port), profile});
  ASSERT_TRUE(later.IsObject()) << Text(later);
  EXPECT_TRUE(Bool(later["served"])) << "the stub worker is served while copies are off";
  EXPECT_TRUE(Bool(later["dropped"])) << "the stub drops the registration while a page still uses it";
  EXPECT_TRUE(List(later["after"]).empty()) << Text(later);
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
