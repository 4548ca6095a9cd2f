// A core under the desktop app checks and restarts into an update only when
// its app asks: "update.check" finds 2.4.0 in the feed (the snapshot's
// update shows it ready, the check "found"), "update.start" restarts into
// it, and the supervisor keeps it once it serves.
#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "lib/json/reader.h"
#include "lib/json/value.h"
#include "tests/shell/shell_app.h"
#include "tests/update/update_fixture.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST_F(UpdateTest, DesktopAppsCoreUpdatesWhenItsAppAsks) {
  Install(FW_V230);
  f.WriteConfig(fmt::format("{{\"startOnLogin\": false, \"port\": {}}}", FreePort()));
  auto [size, sha] = Publish(FW_V240, "fernwick.gz");
  WriteAll(feed_dir + "/f.json", SignedFeed(ReleaseRecord("2.4.0", server->URL("fernwick.gz"), sha, size),
                                            {{"fernwick-2026-10", std::string(FW_KEYS) + "/feed.pem"}}));
  f.extra_env["FERNWICK_UPDATE_FEED"] = server->URL("f.json");
  ShellApp app(f);
  ASSERT_TRUE(app.Boot()) << app.ready << app.Stderr();
  ASSERT_TRUE(Eventually([&] { return f.ReadLog().find("Self-update is on, checking") != std::string::npos; }))
      << f.ReadLog();
  // Nothing ready yet: update.start has nothing to start.
  RawAnswer early = app.Act(R"({"id":"u0","type":"update.start"})");
  EXPECT_NE(early.body.find("nothing-ready"), std::string::npos) << early.body;
  RawAnswer check = app.Act(R"({"id":"u1","type":"update.check"})");
  EXPECT_EQ(check.status, 200) << check.body;
  json::Value update;
  ASSERT_TRUE(Eventually([&] {
    auto s = json::Read(app.Call("GET", "/shell/v1/snapshot").body);
    if (!s) return false;
    update = (*s)["update"];
    return update["ready"].StringOr("") == "2.4.0";
  })) << f.ReadLog();
  EXPECT_EQ(update["lastCheck"]["result"].StringOr(""), "found");
  EXPECT_EQ(update["downloadURL"].StringOr("x"), "");
  RawAnswer start = app.Act(R"({"id":"u2","type":"update.start"})");
  EXPECT_EQ(start.status, 200) << start.body;
  ASSERT_TRUE(Eventually([&] {
    return ReadAll(updates + "/supervisor.log").find("2.4.0 is serving") != std::string::npos;
  })) << ReadAll(updates + "/supervisor.log") << f.ReadLog();
  EXPECT_NE(f.ReadLog().find("Restarting to finish the update to v2.4.0"), std::string::npos);
  EXPECT_EQ(ReadAll(install), ReadAll(FW_V240));
  EndStrays();
}

}  // namespace
}  // namespace fernwick::testing
