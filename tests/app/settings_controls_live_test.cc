// The settings window's rules over the snapshot of the core built in this
// tree, reached through the relay as the app reaches it: the AI tool table
// of a computer where only codex is installed, the port as configured, and
// the core's own refusal of a port the app's check turns down too. The run
// loop's clock is a FakeClock that never moves: everything here waits on the
// core's answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/controls/ai_tool_rows.h"
#include "app/controls/settings_controls.h"
#include "app/hostwire/host_action.h"
#include "tests/app/live_core.h"

namespace fernwick::app::controls {
namespace {

namespace fs = std::filesystem;
using fernwick::app::testing::LiveCore;
using fernwick::testing::FreePort;
using hostclient::HostAction;
using hostclient::HostOutcome;

class LiveSettingsControls : public ::testing::Test, protected LiveCore {
 protected:
  void SetUp() override {
    // A folder holding one executable codex, first on the core's PATH; no
    // other AI tool is anywhere on it. The core takes the PATH of a login
    // shell when it has one, and the app hands it this process's SHELL:
    // without one it keeps the PATH given here.
    const std::string tools = folders.root + "/tools";
    fs::create_directories(tools);
    std::ofstream(tools + "/codex") << "#!/bin/sh\nexit 0\n";
    fs::permissions(tools + "/codex", fs::perms::owner_all);
    folders.extra_env["PATH"] = tools + ":/usr/bin:/bin";
    folders.extra_env["SHELL"] = "";
    port = FreePort();
    ASSERT_TRUE(Start(fmt::format(R"({{"startOnLogin":false,"port":{}}})", port)));
  }
  void TearDown() override { Stop(); }

  static const AIToolRow* Row(const std::vector<AIToolRow>& rows, std::string_view id) {
    for (const AIToolRow& r : rows)
      if (r.id == id) return &r;
    return nullptr;
  }

  int port = 0;
};

TEST_F(LiveSettingsControls, ToolTableAndPortOfARealCore) {
  auto loaded = Await<hostclient::LoadResult>([&](auto done) { relay->load(done); });
  ASSERT_TRUE(loaded && loaded->has_value());
  const model::HostSnapshot& s = **loaded;

  const std::vector<AIToolRow> rows = SettingsControls::aiToolRows(s.preferences);
  const AIToolRow* codex = Row(rows, "codex");
  ASSERT_NE(codex, nullptr);
  EXPECT_TRUE(codex->found);
  EXPECT_TRUE(codex->selectable);
  EXPECT_TRUE(codex->selected) << s.preferences.aiEditTool;
  EXPECT_EQ(codex->title, "Codex");
  EXPECT_EQ(codex->subtitle, "Found on this computer");
  EXPECT_EQ(codex->models, (std::vector<std::string>{"gpt-5.6-sol", "gpt-6-astra"}));
  EXPECT_EQ(codex->placeholder, "gpt-5.6-sol");
  EXPECT_EQ(codex->selectedModel, "gpt-5.6-sol");
  const AIToolRow* claude = Row(rows, "claude");
  ASSERT_NE(claude, nullptr);
  EXPECT_FALSE(claude->found);
  EXPECT_FALSE(claude->selected);
  EXPECT_EQ(claude->subtitle, "Not found on PATH");
  EXPECT_EQ(Row(rows, "agy")->subtitle, "Install Antigravity CLI (agy)");
  ASSERT_GE(rows.size(), 4u);
  EXPECT_TRUE(rows[0].id == "claude" && rows[1].id == "codex" && rows[2].id == "agy" && rows.back().custom);
  EXPECT_FALSE(SettingsControls::showsNoToolsNote(s.preferences));

  EXPECT_EQ(SettingsControls::port(false, s.host.port), std::to_string(port));
  EXPECT_FALSE(SettingsControls::dashboardAddress(s.host.dashboardURL).starts_with("http"))
      << s.host.dashboardURL;

  // The core turns 80 down in the words of the app's own check.
  const std::optional<std::string> problem = SettingsControls::portProblem("80");
  ASSERT_TRUE(problem);
  auto refused = Await<HostOutcome>([&](auto done) { relay->perform({HostAction::setPort{80, true}}, done); });
  ASSERT_TRUE(refused);
  ASSERT_TRUE(std::holds_alternative<HostOutcome::refused>(refused->value));
  EXPECT_EQ(std::get<HostOutcome::refused>(refused->value).refusal.text, *problem);
}

}  // namespace
}  // namespace fernwick::app::controls
