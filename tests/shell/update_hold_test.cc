// Settings changes while an installed update is being judged: its verdict
// may drop what was saved meanwhile, so such a change is refused, retryably,
// and config.json stays as it was; after the verdict the same change is
// made and written, even when the update was rolled back.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "lib/base/strings.h"
#include "lib/base/time_format.h"
#include "lib/json/reader.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

void WriteUpdateState(const std::string& updates, const std::string& phase) {
  fs::create_directories(updates);
  std::string state = updates + "/state.json";
  std::ofstream(state + ".tmp") << fmt::format(
      "{{\"schema\": 1, \"phase\": \"{}\", \"from\": \"2.2.0\", \"to\": \"2.3.0\", \"oldPid\": 1, "
      "\"txid\": \"00112233445566778899aabbccddeeff\", \"time\": \"{}\"}}",
      phase, base::FormatRFC3339Nano(std::chrono::system_clock::now()));
  fs::rename(state + ".tmp", state);
}

TEST(UpdateHold, SettingsChangesWaitForTheVerdict) {
  HostFolders f;
  f.WriteConfig("{\"startOnLogin\": false}");
  const std::string updates = f.config_dir + "/updates";
  WriteUpdateState(updates, "applying");
  ShellApp app(f);
  ASSERT_TRUE(app.Boot()) << app.ready << app.Stderr();
  ASSERT_TRUE(Eventually([&] { return f.ReadLog().find("An update is being judged") != std::string::npos; }));
  const std::string before = f.ReadConfig();
  std::string folder = f.home + "/projects";
  fs::create_directories(folder);

  struct Case {
    std::string type, args;
  } cases[] = {
      {"apps.setDanger", R"({"on":true})"},
      {"folder.trust", R"({"path":")" + folder + R"("})"},
  };
  for (const auto& c : cases) {
    RawAnswer held = app.Act(fmt::format(R"({{"id":"held-{}","type":"{}","args":{}}})", c.type, c.type, c.args));
    EXPECT_EQ(held.status, 409) << c.type << ": " << held.body;
    json::Value error = JSON(held.body)["error"];
    EXPECT_EQ(error["code"].StringOr(""), "still-running") << held.body;
    EXPECT_TRUE(error["retryable"].BoolOr(false)) << held.body;
  }
  EXPECT_EQ(f.ReadConfig(), before);
  // A change the command line asks for is refused the same way.
  RunOutput serve = RunFernwick(f, {"serve", folder});
  EXPECT_NE(serve.code, 0) << serve.out << serve.err;
  EXPECT_TRUE(base::Contains(serve.out + serve.err, "Something is still running in Fernwick. Wait a moment, then try again."))
      << serve.out << serve.err;
  EXPECT_EQ(f.ReadConfig(), before);

  // The app confirms while the update is still being applied: until the
  // verdict the saves stay held, and changes stay refused.
  EXPECT_EQ(RunFernwick(f, {"update-confirm"}).code, 0);
  ASSERT_TRUE(Eventually([&] { return f.ReadLog().find("Waiting for the update's verdict") != std::string::npos; }));
  RawAnswer waiting = app.Act(R"({"id":"waiting","type":"apps.setDanger","args":{"on":true}})");
  EXPECT_EQ(waiting.status, 409) << waiting.body;
  EXPECT_EQ(f.ReadConfig(), before);

  // The update was rolled back: what was held is dropped, which is nothing
  // now, and the changes go through and are written.
  WriteUpdateState(updates, "rolledBack");
  ASSERT_TRUE(Eventually([&] { return f.ReadLog().find("The update was not confirmed (rolledBack)") != std::string::npos; }));
  for (const auto& c : cases) {
    RawAnswer made = app.Act(fmt::format(R"({{"id":"made-{}","type":"{}","args":{}}})", c.type, c.type, c.args));
    EXPECT_EQ(made.status, 200) << c.type << ": " << made.body;
  }
  std::string after = f.ReadConfig();
  EXPECT_TRUE(base::Contains(after, "\"dangerApps\": true")) << after;
  EXPECT_TRUE(base::Contains(after, folder)) << after;
  app.CloseStdin();
  EXPECT_EQ(app.Wait(), 0);
}

}  // namespace
}  // namespace fernwick::testing
