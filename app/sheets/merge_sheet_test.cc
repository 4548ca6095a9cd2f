#include "app/sheets/merge_sheet.h"

#include <gtest/gtest.h>

#include "app/appmodel/scripted_host_testing.h"

namespace fernwick::app::sheets {
namespace {

using appmodel::testing::ModelRig;

TEST(MergeSheetModel, ConfirmMergesOnceAndClosesTheSheet) {
  ModelRig rig;
  rig.model->setSheet(model::PreviewSheet::changePort());
  MergeFlow::open("child", *rig.model);
  EXPECT_EQ(rig.model->sheet(), model::PreviewSheet::merge("child"));
  EXPECT_TRUE(rig.host->performed.empty());

  auto sheet = MergeSheetModel::Make(rig.model, "child");
  std::vector<bool> results;
  auto keep = [&](bool ok) { results.push_back(ok); };
  sheet->confirm(keep);
  sheet->confirm(keep);  // while saving: refused at once, nothing sent
  EXPECT_EQ(rig.host->performed, (std::vector<HostAction>{{HostAction::mergeIntoParent{"child"}}}));
  rig.host->answerRefused("not-inside", "It isn't inside a served folder.");
  EXPECT_EQ(sheet->problem(), "It isn't inside a served folder.");
  EXPECT_TRUE(sheet->ready());
  EXPECT_TRUE(rig.model->sheet());

  sheet->confirm(keep);
  rig.host->answerRefused("duplicate", "");
  EXPECT_EQ(sheet->problem(), "It isn't inside a served folder.");
  sheet->confirm(keep);
  rig.host->answerDone();
  EXPECT_EQ(results, (std::vector<bool>{false, false, false, true}));
  EXPECT_FALSE(rig.model->sheet());
  EXPECT_TRUE(sheet->saving());
}

}  // namespace
}  // namespace fernwick::app::sheets
