// The login item of a core that runs on its own, set from the dashboard:
// turning "openAtLogin" on writes the autostart entry naming the running
// program and off removes it; when the settings cannot be saved the entry
// is left as it was and the preference answers "failed", as "appearance"
// does, whose snapshot value stays.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "lib/base/strings.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"
#include "tests/host/dashboard_client.h"
#include "tests/host/host_process.h"
#include "tests/host/text_files.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;

json::Value Read(const std::string& text) {
  auto v = json::Read(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value();
}

TEST(DashboardLoginItem, OpenAtLoginWritesAndRemovesTheEntryAndAFailedSaveKeepsIt) {
  HostFolders f;
  const std::string program = f.InstallProgram();
  const int port = FreePort();
  f.WriteConfig(fmt::format(R"({{"startOnLogin": false, "port": {}}})", port));
  auto host = HostProcess::Start(f, {"--no-tray"});
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  DashboardClient dash(port);
  ASSERT_TRUE(dash.Admit());
  const std::string entry = f.home + "/.config/autostart/fernwick.desktop";
  auto prefs = [&] { return Read(dash.Api("GET", "/api/app/snapshot").body)["preferences"]; };
  auto set = [&](const std::string& key, const std::string& value) {
    return dash.Act("prefs.set", fmt::format(R"({{"key":"{}","value":{}}})", key, value));
  };
  ASSERT_FALSE(fs::exists(entry));

  RawAnswer on = set("openAtLogin", "true");
  EXPECT_EQ(on.status, 200) << on.body;
  const std::string text = ReadText(entry);
  EXPECT_TRUE(base::Contains(text, fmt::format("\nExec=\"{}\"\n", program))) << text;
  EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(prefs()["openAtLogin"].BoolOr(false));
  EXPECT_TRUE(Read(f.ReadConfig())["startOnLogin"].BoolOr(false)) << f.ReadConfig();

  RawAnswer off = set("openAtLogin", "false");
  EXPECT_EQ(off.status, 200) << off.body;
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_FALSE(prefs()["openAtLogin"].BoolOr(true));
  ASSERT_EQ(set("openAtLogin", "true").status, 200);

  // The settings file cannot be written from now on: its name is taken by
  // a folder that is not empty.
  fs::rename(f.config_dir + "/config.json", f.root + "/config.json.kept");
  fs::create_directories(f.config_dir + "/config.json/held");
  for (const char* key : {"openAtLogin", "appearance"}) {
    RawAnswer failed = set(key, std::string(key) == "appearance" ? "\"dark\"" : "false");
    EXPECT_EQ(failed.status, 409) << key;
    EXPECT_EQ(Read(failed.body)["refusal"]["code"].StringOr(""), "failed") << key << " " << failed.body;
  }
  EXPECT_EQ(ReadText(entry), text);
  json::Value kept = prefs();
  EXPECT_TRUE(kept["openAtLogin"].BoolOr(false));
  EXPECT_EQ(kept["appearance"].StringOr(""), "system");
  EXPECT_EQ(host->Stop(SIGTERM), 0);
}

// Starting at login is on from the first run: an installed program writes
// the login item and says so with the setting that turns it off, once; a
// program in a build folder writes none and says why.
TEST(FirstRunLoginItem, AnInstalledProgramSaysItStartsAtLoginAndABuiltOneIsNeverNamed) {
  HostFolders installed;
  const std::string program = installed.InstallProgram();
  const std::string entry = installed.home + "/.config/autostart/fernwick.desktop";
  const std::string said = fmt::format(
      "Fernwick starts when you log in (the Linux login item {}). To stop that, turn off Open at login in the "
      "dashboard's Settings, or set \"startOnLogin\": false in {}/config.json",
      entry, installed.config_dir);
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "first run" : "second run");
    auto host = HostProcess::Start(installed, {"--no-tray"});
    ASSERT_TRUE(host->WaitForLine("Running without tray"));
    EXPECT_EQ(host->Stop(SIGTERM), 0);
    bool told = false;
    for (const std::string& line : host->Lines()) told = told || base::Contains(line, said);
    EXPECT_EQ(told, first);
    EXPECT_TRUE(base::Contains(ReadText(entry), fmt::format("\nExec=\"{}\"\n", program))) << ReadText(entry);
    // The first run keeps the port it found among the usual ones, which
    // another test's first run may hold by now: a configured port that is
    // taken stops the start. The second run gets a port of this test's own.
    if (first) {
      json::Value config = Read(installed.ReadConfig());
      config.Set("port", FreePort());
      auto text = json::Write(config);
      ASSERT_TRUE(text) << text.error().message();
      installed.WriteConfig(*text);
    }
  }

  HostFolders built;
  auto host = HostProcess::Start(built, {"--no-tray"});
  EXPECT_TRUE(host->WaitForLine("Fernwick does not start when you log in: this program lives in the build folder "));
  ASSERT_TRUE(host->WaitForLine("Running without tray"));
  EXPECT_EQ(host->Stop(SIGTERM), 0);
  EXPECT_FALSE(fs::exists(built.home + "/.config/autostart"));
  EXPECT_TRUE(Read(built.ReadConfig())["startOnLogin"].BoolOr(false)) << built.ReadConfig();
}

}  // namespace
}  // namespace fernwick::testing
