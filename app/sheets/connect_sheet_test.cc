#include "app/sheets/connect_sheet.h"

#include <gtest/gtest.h>

#include "app/appmodel/scripted_host_testing.h"

namespace fernwick::app::sheets {
namespace {

using appmodel::testing::ModelRig;

model::HostSnapshot WithUser(std::string name) {
  model::HostSnapshot s;
  s.sync.username = std::move(name);
  return s;
}

TEST(ConnectSheetModel, TheKeyLeavesTheFieldOnSendAndComesBackForTheWrongAccount) {
  ModelRig rig(WithUser("ann"));
  auto sheet = ConnectSheetModel::Make(rig.model);
  EXPECT_EQ(sheet->username(), "ann");
  EXPECT_FALSE(sheet->ready());
  sheet->setKey("cvsk_1234567");
  ASSERT_TRUE(sheet->ready());

  std::vector<bool> results;
  sheet->connect([&](bool ok) { results.push_back(ok); });
  EXPECT_EQ(sheet->key(), "");
  EXPECT_TRUE(sheet->connecting());
  EXPECT_FALSE(sheet->ready());
  EXPECT_EQ(rig.host->performed.back(), (HostAction{HostAction::connect{"ann", "cvsk_1234567"}}));
  sheet->setKey("typed meanwhile");
  rig.host->answerRefused("sync-wrong-account", "That key belongs to another account.");
  EXPECT_EQ(sheet->key(), "cvsk_1234567");
  EXPECT_EQ(sheet->refusal(), "That key belongs to another account.");
  EXPECT_FALSE(sheet->connecting());

  // Any other refusal leaves the field empty; one without text shows its code.
  sheet->connect([&](bool ok) { results.push_back(ok); });
  rig.host->answerRefused("sync-key-refused", "");
  EXPECT_EQ(sheet->key(), "");
  EXPECT_EQ(sheet->refusal(), "sync-key-refused");

  // Clearing the field keeps the refusal; typing a character clears it.
  sheet->setKey("");
  EXPECT_EQ(sheet->refusal(), "sync-key-refused");
  sheet->setKey("c");
  EXPECT_FALSE(sheet->refusal());

  sheet->setKey("cvsk_abcdefg");
  sheet->connect([&](bool ok) { results.push_back(ok); });
  rig.host->answerDone();
  EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
  EXPECT_FALSE(sheet->refusal());
  EXPECT_EQ(sheet->key(), "");
}

TEST(ConnectSheetModel, NothingIsSentWithoutANameAndCloseForgetsTheKey) {
  ModelRig rig;
  auto sheet = ConnectSheetModel::Make(rig.model);
  sheet->setKey("   ");  // a key of spaces counts as typed
  std::optional<bool> connected;
  sheet->connect([&](bool ok) { connected = ok; });
  EXPECT_EQ(connected, false);
  EXPECT_TRUE(rig.host->performed.empty());
  EXPECT_EQ(sheet->key(), "   ");
  sheet->setUsername("ann");
  EXPECT_TRUE(sheet->ready());
  sheet->close();
  EXPECT_EQ(sheet->key(), "");
  EXPECT_EQ(sheet->username(), "ann");
}

TEST(ConnectSheetModel, TheAccountSheetFollowsWhileAnAccountFolderIsNotHere) {
  auto folder = [](std::string id, model::FolderOrigin origin, bool here) {
    model::Folder out;
    out.id = std::move(id);
    out.origin = std::move(origin);
    out.onThisMac = here;
    return out;
  };
  model::HostSnapshot s = WithUser("ann");
  EXPECT_EQ(ConnectSheetModel::nextSheet(s, false), std::nullopt);
  s.folders = {folder("t", model::FolderOrigin::team("Design"), false),
               folder("here", model::FolderOrigin::account("ann"), true),
               folder("bob", model::FolderOrigin::account("bob"), false)};
  EXPECT_EQ(ConnectSheetModel::nextSheet(s, false), std::nullopt);
  s.folders.push_back(folder("ann", model::FolderOrigin::account("ann"), false));
  EXPECT_EQ(ConnectSheetModel::nextSheet(s, false), model::PreviewSheet::accountFolder("ann"));
  EXPECT_EQ(ConnectSheetModel::nextSheet(s, true), std::nullopt);
}

}  // namespace
}  // namespace fernwick::app::sheets
