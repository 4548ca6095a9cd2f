// The start after an update was installed: the new version's health marks,
// and settings changes held until the update's verdict.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "lib/base/strings.h"
#include "lib/base/time_format.h"
#include "tests/host/host_process.h"

namespace fernwick::testing {
namespace {
namespace fs = std::filesystem;

std::string UpgradeSlurp(const std::string& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Polls until check holds (at most 20 s).
bool Eventually(const std::function<bool()>& check) {
  for (int i = 0; i < 400; i++) {
    if (check()) return true;
    usleep(50000);
  }
  return check();
}

class Upgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    opened = RecordOpens(f);
    config = fmt::format("{{\"startOnLogin\":false,\"port\":{}}}", FreePort());
    f.WriteConfig(config);
    updates = f.config_dir + "/updates";
    fs::create_directories(updates);
    WriteState("applying");
    handoff = f.config_dir + "/update-handoff.json";
    std::ofstream(handoff) << "{}";
  }
  void WriteState(const std::string& phase) {
    std::string tmp = updates + "/.state.json.tmp";
    std::ofstream(tmp) << fmt::format(
        "{{\n  \"schema\": 1,\n  \"phase\": \"{}\",\n  \"from\": \"2.2.0\",\n  \"to\": \"2.3.0\",\n  \"oldPid\": 1,\n"
        "  \"txid\": \"00112233445566778899aabbccddeeff\",\n  \"time\": \"{}\"\n}}",
        phase, base::FormatRFC3339Nano(std::chrono::system_clock::now()));
    fs::rename(tmp, updates + "/state.json");
  }
  std::string HealthPhase() {
    std::string h = UpgradeSlurp(updates + "/health.json");
    for (const char* p : {"started", "serving"}) {
      if (base::Contains(h, fmt::format("\"phase\": \"{}\"", p))) return p;
    }
    return "";
  }
  // Opens a document through a second launch; its site's slug is a settings
  // change.
  void OpenDocument() {
    std::string doc = f.home + "/notes/plan.html";
    fs::create_directories(f.home + "/notes");
    std::ofstream(doc) << "<html><body>x</body></html>";
    ASSERT_EQ(RunFernwick(f, {doc}).code, 0);
    ASSERT_TRUE(Eventually([&] { return !FileLines(opened).empty(); }));
  }
  HostFolders f;
  std::string opened, config, updates, handoff;
};

TEST_F(Upgrade, SettingsWaitForTheVerdictOfTheUpdate) {
  for (std::string verdict : {"done", "rolledBack"}) {
    SCOPED_TRACE(verdict);
    auto host = HostProcess::Start(f, {"--no-tray"});
    ASSERT_TRUE(host->WaitForLine("An update is being judged; config changes wait for its verdict"));
    EXPECT_TRUE(Eventually([&] { return HealthPhase() == "serving"; }));
    OpenDocument();
    EXPECT_EQ(f.ReadConfig(), config) << f.ReadLog();
    WriteState(verdict);
    if (verdict == "done") {
      EXPECT_TRUE(Eventually([&] { return base::Contains(f.ReadConfig(), "\"siteSlugs\""); })) << f.ReadConfig();
      EXPECT_TRUE(Eventually([&] { return !fs::exists(handoff); }));
    } else {
      EXPECT_TRUE(host->WaitForLine("config changes made while it was judged are dropped"));
      EXPECT_EQ(f.ReadConfig(), config);
      EXPECT_TRUE(fs::exists(handoff));
    }
    EXPECT_EQ(host->Stop(SIGTERM), 0);
    // The next round starts from the same settings and a fresh update.
    f.WriteConfig(config);
    WriteState("applying");
    fs::remove(updates + "/health.json");
    std::ofstream(handoff) << "{}";
  }
}

TEST_F(Upgrade, FinishingNeedsAnUpdateBeingApplied) {
  fs::remove(updates + "/state.json");
  RunOutput r = RunFernwick(f, {"--finish-update"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "[fernwick] Update not finished: no update is applying\n");
}

}  // namespace
}  // namespace fernwick::testing
