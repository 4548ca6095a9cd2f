#include "app/sheets/custom_command.h"

#include <gtest/gtest.h>

#include "app/appmodel/scripted_host_testing.h"

namespace fernwick::app::sheets {
namespace {

using appmodel::testing::ModelRig;

TEST(CustomCommandModel, StartsWithTheFirstCustomTool) {
  model::HostSnapshot s;
  ModelRig none(s);
  EXPECT_EQ(CustomCommandModel::Make(none.model)->command(), "");
  s.preferences.aiEditTools = {{.id = "claude", .command = "not custom"},
                               {.id = "custom", .custom = true, .command = "first --x"},
                               {.id = "custom2", .custom = true, .command = "second"}};
  ModelRig rig(s);
  EXPECT_EQ(CustomCommandModel::Make(rig.model)->command(), "first --x");
}

TEST(CustomCommandModel, SendsTheCommandAsTypedAndShowsRefusals) {
  ModelRig rig;
  auto sheet = CustomCommandModel::Make(rig.model);
  std::vector<bool> results;
  auto keep = [&](bool ok) { results.push_back(ok); };

  sheet->setCommand(" \n\t\u3000");
  EXPECT_FALSE(sheet->ready());
  sheet->save(keep);
  EXPECT_TRUE(rig.host->performed.empty());

  sheet->setCommand("  my-tool --edit ");
  ASSERT_TRUE(sheet->ready());
  sheet->save(keep);
  EXPECT_FALSE(sheet->ready());
  EXPECT_EQ(rig.host->performed.back(), (HostAction{HostAction::setAIEditCustom{"  my-tool --edit "}}));
  rig.host->answerRefused("bad-command", "");
  EXPECT_EQ(sheet->problem(), "That command could not be saved.");
  sheet->save(keep);
  rig.host->answerRefused("bad-command", "my-tool is not on the PATH.");
  EXPECT_EQ(sheet->problem(), "my-tool is not on the PATH.");
  sheet->setCommand("my-tool");
  EXPECT_FALSE(sheet->problem());
  sheet->save(keep);
  rig.host->answerDone();
  EXPECT_EQ(results, (std::vector<bool>{false, false, false, true}));
  EXPECT_FALSE(sheet->problem());
  EXPECT_FALSE(sheet->saving());
}

}  // namespace
}  // namespace fernwick::app::sheets
