// The hand-off file at start: one that is too old or for another version
// restores nothing and is said so in the log.
#include <signal.h>

#include <filesystem>

#include <fmt/format.h>

#include "lib/base/time_format.h"
#include "tests/update/update_fixture.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST_F(UpdateTest, HandoffThatIsStaleOrForAnotherVersionIsIgnored) {
  Install(FW_V230);
  int port = FreePort();
  f.WriteConfig(fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {}\n}}", port));
  auto created = std::chrono::system_clock::now() - 61s;
  struct Case {
    std::string target;
    std::chrono::system_clock::time_point created;
    std::string line;
  } cases[] = {
      {"2.3.0", created,
       fmt::format("Update handoff ignored: update handoff 0123456789abcdef0123456789abcdef is stale (created {})",
                   base::FormatRFC3339(created))},
      {"2.4.0", std::chrono::system_clock::now(),
       "Update handoff ignored: update handoff 0123456789abcdef0123456789abcdef targets version 2.4.0, this is "
       "2.3.0"},
  };
  {
    // No hand-off: nothing is said of one.
    auto host = HostProcess::Start(f, {"--no-tray"});
    ASSERT_TRUE(host->WaitForLine("Running without tray", 40s)) << f.ReadLog();
    EXPECT_EQ(f.ReadLog().find("handoff"), std::string::npos) << f.ReadLog();
    EXPECT_EQ(host->Stop(SIGTERM), 0);
  }
  for (const Case& c : cases) {
    fs::remove(f.config_dir + "/fernwick.log");
    WriteAll(f.config_dir + "/update-handoff.json",
             fmt::format(R"({{"schema":1,"transaction":"0123456789abcdef0123456789abcdef","created":"{}",)"
                         R"("targetVersion":"{}","port":{},"sites":null}})",
                         base::FormatRFC3339Nano(c.created), c.target, port));
    auto host = HostProcess::Start(f, {"--no-tray"});
    ASSERT_TRUE(host->WaitForLine("Running without tray", 40s)) << f.ReadLog();
    EXPECT_NE(f.ReadLog().find(c.line), std::string::npos) << f.ReadLog();
    EXPECT_FALSE(fs::exists(f.config_dir + "/update-handoff.json")) << "read once";
    EXPECT_EQ(host->Stop(SIGTERM), 0);
  }
}

TEST_F(UpdateTest, HandoffSiteNoLongerRememberedIsSkipped) {
  Install(FW_V230);
  int port = FreePort();
  f.WriteConfig(fmt::format("{{\n  \"startOnLogin\": false,\n  \"port\": {}\n}}", port));
  fs::create_directories(f.home + "/notes");
  WriteAll(f.home + "/notes/a.html", "<p>a</p>");
  WriteAll(f.config_dir + "/update-handoff.json",
           fmt::format(R"({{"schema":1,"transaction":"0123456789abcdef0123456789abcdef","created":"{}",)"
                       R"("targetVersion":"2.3.0","port":{},"sites":[{{"key":"{}","slug":"ghost","anchor":"{}",)"
                       R"("trusted":false,"files":[{{"path":"{}","via":1,"token":"{}"}}]}}]}})",
                       base::FormatRFC3339Nano(std::chrono::system_clock::now()), port, f.home + "/notes",
                       f.home + "/notes", f.home + "/notes/a.html", std::string(32, 'a')));
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray", 40s)) << f.ReadLog();
  std::string log = f.ReadLog();
  EXPECT_NE(log.find("Update handoff: " + f.home + "/notes is no longer remembered under ghost; skipping it"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Update handoff 0123456789abcdef0123456789abcdef restored 0 registration(s)"), std::string::npos)
      << log;
  EXPECT_NE(log.find(fmt::format("Listening on port {}", port)), std::string::npos) << "the hand-off's port";
  EXPECT_FALSE(fs::exists(f.config_dir + "/update-handoff.json"));
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace fernwick::testing
