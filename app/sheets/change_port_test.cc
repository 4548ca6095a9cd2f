#include "app/sheets/change_port.h"

#include <gtest/gtest.h>

#include "app/appmodel/scripted_host_testing.h"
#include "app/controls/settings_controls.h"

namespace fernwick::app::sheets {
namespace {

using appmodel::testing::ModelRig;

model::HostSnapshot OnPort(int64_t port) {
  model::HostSnapshot s;
  s.host.port = port;
  return s;
}

TEST(ChangePortModel, TheFieldKeepsNumberCharactersOnly) {
  ModelRig rig(OnPort(1212));
  auto sheet = ChangePortModel::Make(rig.model);
  EXPECT_EQ(sheet->text(), "1212");
  EXPECT_EQ(sheet->currentPort(), 1212);
  const std::pair<std::string, std::string> cases[] = {
      {"4a5 45", "4545"},
      {" 8080\n", "8080"},
      {"\u0664\u0665\u0664\u0665", "\u0664\u0665\u0664\u0665"},  // Arabic-Indic digits are numbers too
      {"port", ""},
      {"12\xff" "34", "1234"},  // a byte that is not UTF-8 is dropped
  };
  for (const auto& [typed, kept] : cases) {
    sheet->setText(typed);
    EXPECT_EQ(sheet->text(), kept) << typed;
  }
  // Digits of another script pass the field but not the port rule.
  sheet->setText("\u0664\u0665\u0664\u0665");
  EXPECT_FALSE(sheet->ready());
}

TEST(ChangePortModel, APortTheRuleRefusesIsNeverSent) {
  for (const char* port : {"80", "70000", ""}) {
    ModelRig rig(OnPort(1212));
    auto sheet = ChangePortModel::Make(rig.model);
    sheet->setText(port);
    EXPECT_FALSE(sheet->ready()) << port;
    std::optional<bool> saved;
    sheet->save([&](bool ok) { saved = ok; });
    EXPECT_EQ(saved, false);
    EXPECT_EQ(sheet->problem(), controls::SettingsControls::portProblem(port)) << port;
    EXPECT_TRUE(rig.host->performed.empty()) << port;
  }
}

TEST(ChangePortModel, RunningWorkTurnsTheNextSaveIntoAConfirmedRestart) {
  ModelRig rig(OnPort(1212));
  auto sheet = ChangePortModel::Make(rig.model);
  sheet->setText("4a5 45");
  ASSERT_TRUE(sheet->ready());
  EXPECT_EQ(sheet->actionTitle(), "Change port");

  std::vector<bool> results;
  sheet->save([&](bool ok) { results.push_back(ok); });
  EXPECT_TRUE(sheet->saving());
  EXPECT_FALSE(sheet->ready());
  ASSERT_EQ(rig.host->performed.size(), 1u);
  EXPECT_EQ(rig.host->performed[0], (HostAction{HostAction::setPort{4545, false}}));
  rig.host->answer(HostOutcome{HostOutcome::refused{HostRefusal{
      .code = "restart-stops-work",
      .text = "Restarting stops AI edit.",
      .documents = {"a.html"},
      .running = {"AI edit"}}}});
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_FALSE(sheet->saving());
  EXPECT_EQ(sheet->stopsWork(), std::vector<std::string>{"AI edit"});
  EXPECT_EQ(sheet->documents(), std::vector<std::string>{"a.html"});
  EXPECT_EQ(sheet->problem(), "Restarting stops AI edit.");
  EXPECT_EQ(sheet->actionTitle(), "Restart anyway");

  // Pasting the same port again changes nothing and keeps the confirmation.
  sheet->setText("4545");
  EXPECT_EQ(sheet->actionTitle(), "Restart anyway");

  sheet->save([&](bool ok) { results.push_back(ok); });
  ASSERT_EQ(rig.host->performed.size(), 2u);
  const auto request = hostwire::wire(rig.host->performed[1]);
  ASSERT_TRUE(request);
  EXPECT_EQ(hostwire::body("<id>", *request),
            R"({"args":{"confirmed":true,"port":4545},"id":"<id>","type":"host.setPort"})");

  // Another code drops the confirmation; the refusal's empty text shows empty.
  rig.host->answer(HostOutcome{HostOutcome::refused{HostRefusal{.code = "port-taken", .text = ""}}});
  EXPECT_TRUE(sheet->stopsWork().empty());
  EXPECT_EQ(sheet->problem(), "");
  EXPECT_EQ(sheet->actionTitle(), "Change port");

  sheet->save([&](bool ok) { results.push_back(ok); });
  EXPECT_EQ(rig.host->performed[2], (HostAction{HostAction::setPort{4545, false}}));
  rig.host->answerDone();
  EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
  EXPECT_FALSE(sheet->problem());
  EXPECT_TRUE(sheet->documents().empty());
}

TEST(ChangePortModel, ASecondSaveWhileTheFirstWaitsChangesNothing) {
  ModelRig rig(OnPort(1212));
  auto sheet = ChangePortModel::Make(rig.model);
  sheet->setText("4545");
  std::vector<bool> results;
  sheet->save([&](bool ok) { results.push_back(ok); });
  rig.host->answer(HostOutcome{
      HostOutcome::refused{HostRefusal{.code = "restart-stops-work", .text = "t", .running = {"AI edit"}}}});
  sheet->save([&](bool ok) { results.push_back(ok); });
  sheet->save([&](bool ok) { results.push_back(ok); });  // the model's "duplicate"
  EXPECT_EQ(results, (std::vector<bool>{false, false}));
  EXPECT_TRUE(sheet->saving());
  EXPECT_EQ(sheet->problem(), "t");
  EXPECT_EQ(sheet->stopsWork(), std::vector<std::string>{"AI edit"});
  EXPECT_EQ(rig.host->performed.size(), 2u);
  rig.host->answerDone();
  EXPECT_FALSE(sheet->saving());
}

TEST(ChangePortModel, AnEditClearsTheRefusalAndTheConfirmation) {
  ModelRig rig(OnPort(1212));
  auto sheet = ChangePortModel::Make(rig.model);
  sheet->setText("4545");
  sheet->save([](bool) {});
  rig.host->answer(HostOutcome{
      HostOutcome::refused{HostRefusal{.code = "restart-stops-work", .text = "t", .running = {"AI edit"}}}});
  ASSERT_FALSE(sheet->stopsWork().empty());
  sheet->setText("45456");
  EXPECT_FALSE(sheet->problem());
  EXPECT_TRUE(sheet->stopsWork().empty());
  EXPECT_EQ(sheet->actionTitle(), "Change port");
}

}  // namespace
}  // namespace fernwick::app::sheets
