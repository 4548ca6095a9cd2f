#include "app/sheets/add_folder_sheet.h"

#include <gtest/gtest.h>

#include "app/appmodel/scripted_host_testing.h"

namespace fernwick::app::sheets {
namespace {

using appmodel::testing::ModelRig;

TEST(AddFolderSheetModel, NamesAreTheFoldersOwnAndTheServiceCleaned) {
  ModelRig rig;
  auto sheet = AddFolderSheetModel::Make(rig.model, "/home/a/Dropbox/site/", " Drop\u200Bbox\n");
  EXPECT_EQ(sheet->name(), "site");
  EXPECT_EQ(sheet->serviceName(), "Dropbox");
  EXPECT_FALSE(sheet->shared());
}

TEST(AddFolderSheetModel, AddServesWithoutANameAndShowsTheCoresRefusal) {
  ModelRig rig;
  auto sheet = AddFolderSheetModel::Make(rig.model, "/home/a/site", "Dropbox");
  int changes = 0;
  appmodel::Listening listening = sheet->onChange.subscribe([&] { ++changes; });
  sheet->setShared(true);
  std::vector<bool> results;
  auto keep = [&](bool ok) { results.push_back(ok); };
  sheet->add(keep);
  EXPECT_TRUE(sheet->adding());
  EXPECT_FALSE(sheet->ready());
  // An equal add while the first waits: the model's duplicate, not shown.
  sheet->add(keep);
  EXPECT_EQ(rig.host->performed, (std::vector<HostAction>{{HostAction::serveFolder{"/home/a/site", "", true}}}));
  EXPECT_FALSE(sheet->problem());
  EXPECT_TRUE(sheet->adding());  // the first add still waits
  rig.host->answerRefused("shared-folder", "Turn on the shared-folder setting.");
  EXPECT_FALSE(sheet->adding());
  EXPECT_EQ(sheet->problem(), "Turn on the shared-folder setting.");
  sheet->add(keep);
  rig.host->answerDone();
  EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
  EXPECT_EQ(sheet->problem(), "Turn on the shared-folder setting.");
  EXPECT_GE(changes, 5);
}

}  // namespace
}  // namespace fernwick::app::sheets
