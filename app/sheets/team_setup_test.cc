#include "app/sheets/team_setup.h"

#include <gtest/gtest.h>

#include "app/appmodel/folder_chooser.h"
#include "app/appmodel/scripted_host_testing.h"
#include "app/controls/request_texts.h"

namespace fernwick::app::sheets {
namespace {

using appmodel::testing::ModelRig;
using Follow = SetUpSheetModel::Follow;

// A chooser that hands out the answers it was given, in order.
class ListChooser : public appmodel::FolderChooser {
 public:
  std::vector<std::optional<std::string>> answers;
  std::vector<std::optional<std::string>> asked;
  std::optional<std::string> first(const model::HostSnapshot&) override { return std::nullopt; }
  void choose(const std::optional<std::string>& after, const model::HostSnapshot&, appmodel::PathDone done) override {
    asked.push_back(after);
    auto a = answers.front();
    answers.erase(answers.begin());
    done(a);
  }
  void chooseToTrust(const std::optional<std::string>&, const model::HostSnapshot&, appmodel::PathDone done) override {
    done(std::nullopt);
  }
  void chooseFile(appmodel::PathDone done) override { done(std::nullopt); }
};

// A team folder of this id, here or not, in this sync state.
model::Folder TeamFolder(std::string id, bool onThisMac, std::string syncState = "") {
  model::Folder f;
  f.id = std::move(id);
  f.onThisMac = onThisMac;
  f.syncState = std::move(syncState);
  return f;
}

HostOutcome ConfirmNeeded() {
  return HostOutcome{HostOutcome::refused{HostRefusal{
      .code = "confirm-needed",
      .text = "Confirm",
      .counts = hostwire::SyncCounts{.toUpload = 3, .toDownload = 2, .differ = 1}}}};
}

TEST(SetUpSheetModel, AnExistingFolderIsConfirmedOnTheSecondSetUp) {
  ModelRig rig;
  auto chooser = std::make_shared<ListChooser>();
  chooser->answers = {std::nullopt, "~/t"};
  rig.model->setFolderChooser(chooser);
  auto sheet = SetUpSheetModel::Make(rig.model, "design", "~/corvanta/Design");

  bool chosen = false;
  sheet->chooseExisting([&] { chosen = true; });  // cancelled: nothing changes
  EXPECT_TRUE(chosen);
  EXPECT_EQ(sheet->path(), "~/corvanta/Design");
  EXPECT_FALSE(sheet->existing());
  sheet->chooseExisting([] {});
  EXPECT_EQ(chooser->asked, (std::vector<std::optional<std::string>>{"~/corvanta/Design", "~/corvanta/Design"}));
  EXPECT_EQ(sheet->path(), "~/t");
  EXPECT_TRUE(sheet->existing());

  std::vector<bool> results;
  sheet->setUp([&](bool ok) { results.push_back(ok); });
  rig.host->answerRefused("busy", "Try again in a moment.");
  EXPECT_EQ(sheet->refusal(), "Try again in a moment.");
  sheet->setUp([&](bool ok) { results.push_back(ok); });
  EXPECT_TRUE(sheet->working());
  const std::string t = SetUpSheetModel::absolute("~/t");
  EXPECT_EQ(t, controls::RequestControls::HomeFolder() + "/t");
  EXPECT_EQ(rig.host->performed.back(), (HostAction{HostAction::setUpTeamFolder{"design", t, true, false}}));
  rig.host->answer(ConfirmNeeded());
  EXPECT_FALSE(sheet->working());
  EXPECT_FALSE(sheet->refusal());
  EXPECT_EQ(sheet->counts(), (hostwire::SyncCounts{3, 2, 1}));

  sheet->setUp([&](bool ok) { results.push_back(ok); });
  const auto request = hostwire::wire(rig.host->performed.back());
  ASSERT_TRUE(request);
  EXPECT_EQ(hostwire::body("i", *request),
            R"({"args":{"confirmed":true,"existing":true,"id":"design","path":")" + t +
                R"("},"id":"i","type":"folder.setUpTeam"})");
  rig.host->answerDone();
  EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(sheet->following());
  EXPECT_FALSE(sheet->working());
}

TEST(SetUpSheetModel, ANewPlaceStartsAFreshConfirmation) {
  ModelRig rig;
  auto sheet = SetUpSheetModel::Make(rig.model, "design", "/abs/place");
  const HostAction unconfirmed{HostAction::setUpTeamFolder{"design", "/abs/place", false, false}};
  sheet->setUp([](bool) {});
  EXPECT_EQ(rig.host->performed.back(), unconfirmed);
  // confirm-needed for a new folder: counts are kept, but only an existing
  // folder is sent confirmed.
  rig.host->answer(ConfirmNeeded());
  sheet->setUp([](bool) {});
  EXPECT_EQ(rig.host->performed.back(), unconfirmed);
  // A second press while one waits: the model's "duplicate", not shown.
  sheet->setUp([](bool) {});
  EXPECT_FALSE(sheet->refusal());
  EXPECT_TRUE(sheet->working());
  // Without counts it is an ordinary refusal; an empty text shows the code.
  rig.host->answerRefused("confirm-needed", "");
  EXPECT_EQ(sheet->refusal(), "confirm-needed");
  sheet->chooseNew("~/new");
  EXPECT_FALSE(sheet->refusal());
  EXPECT_FALSE(sheet->counts());
  EXPECT_FALSE(sheet->existing());
}

TEST(SetUpSheetModel, AbsolutePutsTheHomeForTheTildeOnly) {
  EXPECT_EQ(SetUpSheetModel::absolute("~", "/home/ann"), "/home/ann");
  EXPECT_EQ(SetUpSheetModel::absolute("~/a b", "/home/ann/"), "/home/ann/a b");
  EXPECT_EQ(SetUpSheetModel::absolute("/srv/x", "/home/ann"), "/srv/x");
  EXPECT_EQ(SetUpSheetModel::absolute("a/~", "/home/ann"), "a/~");
  EXPECT_EQ(SetUpSheetModel::absolute("~ann/x", "/home/ann"), "~ann/x");
}

TEST(SetUpSheetModel, FollowWaitsTwoSecondsForTheFolderToAppear) {
  model::Folder here;
  here.id = "d";
  here.onThisMac = true;
  here.syncState = "syncing";
  model::Folder away = here;
  away.onThisMac = false;
  model::Folder done = here;
  done.syncState = "";
  // The download failed: the core still serves the folder for a moment,
  // no longer syncing, before it takes it away.
  model::Folder failedHere = done;
  failedHere.setUpFailed = "disk-full";
  // An earlier failure's snapshot, from before this set-up was seen.
  model::Folder failedAway = away;
  failedAway.setUpFailed = "disk-full";
  struct Case {
    std::optional<model::Folder> folder;
    double waited;
    Follow want;
  } cases[] = {
      {std::nullopt, 1.9, Follow::running}, {std::nullopt, 2.0, Follow::failed}, {away, 1.0, Follow::running},
      {away, 2.5, Follow::failed},          {here, 600, Follow::running},        {done, 0, Follow::finished},
      {failedHere, 0, Follow::failed},      {failedAway, 1.0, Follow::running},
  };
  for (const Case& c : cases) EXPECT_EQ(SetUpSheetModel::follow(c.folder, c.waited), c.want) << c.waited;
}

TEST(FirstDownloadFollower, ClosesTheSheetAndSaysWhyTheDownloadFailed) {
  model::HostSnapshot s;
  s.folders = {TeamFolder("d", false)};
  s.folders[0].setUpFailed = "disk-full";
  ModelRig rig(s);
  rig.model->setSheet(model::PreviewSheet::teamSetup("d"));
  auto follower = FirstDownloadFollower::Make(rig.model, "d");
  follower->start();
  rig.advance(1.75);
  EXPECT_EQ(follower->state(), Follow::running);
  EXPECT_TRUE(rig.model->sheet());
  rig.advance(0.25);
  EXPECT_EQ(follower->state(), Follow::failed);
  EXPECT_FALSE(rig.model->sheet());
  EXPECT_EQ(rig.model->note(), "There isn't enough free space on this computer. Free up space, then try Set up again.");
}

TEST(FirstDownloadFollower, AFolderHereBeforeItsDownloadShowedIsGivenTwoSecondsToShowIt) {
  // The first snapshot is from the middle of the set-up: served, no session
  // yet. Then the download fails, and the folder carries why.
  model::HostSnapshot s;
  s.folders = {TeamFolder("d", true, "")};
  ModelRig rig(s);
  rig.model->setSheet(model::PreviewSheet::teamSetup("d"));
  auto follower = FirstDownloadFollower::Make(rig.model, "d");
  follower->start();
  rig.advance(1.0);
  EXPECT_EQ(follower->state(), Follow::running);
  EXPECT_TRUE(rig.model->sheet());
  s.folders[0].setUpFailed = "disk-full";
  s.rev = 1;
  rig.host->push(s);
  rig.advance(0.25);
  EXPECT_EQ(follower->state(), Follow::failed);
  EXPECT_EQ(rig.model->note(), "There isn't enough free space on this computer. Free up space, then try Set up again.");

  // A download too quick to be seen: finished once the two seconds passed.
  model::HostSnapshot quick;
  quick.folders = {TeamFolder("q", true, "up-to-date")};
  rig.host->push(quick);
  rig.model->setSheet(model::PreviewSheet::teamSetup("q"));
  auto other = FirstDownloadFollower::Make(rig.model, "q");
  other->start();
  rig.advance(1.75);
  EXPECT_EQ(other->state(), Follow::running);
  rig.advance(0.5);
  EXPECT_EQ(other->state(), Follow::finished);
  EXPECT_FALSE(rig.model->sheet());
}

TEST(FirstDownloadFollower, FinishesWhenTheFolderIsHereAndNotSyncing) {
  model::HostSnapshot s;
  s.folders = {TeamFolder("d", true, "syncing")};
  ModelRig rig(s);
  rig.model->setSheet(model::PreviewSheet::teamSetup("d"));
  auto follower = FirstDownloadFollower::Make(rig.model, "d");
  follower->start();
  rig.advance(30);
  EXPECT_EQ(follower->state(), Follow::running);
  s.folders[0].syncState = "up-to-date";
  s.rev = 1;
  rig.host->push(s);
  rig.advance(0.25);
  EXPECT_EQ(follower->state(), Follow::finished);
  EXPECT_FALSE(rig.model->sheet());
  EXPECT_FALSE(rig.model->note());
  // Dropped while watching: its timer never runs again.
  rig.model->setSheet(model::PreviewSheet::teamSetup("d"));
  s.folders[0].syncState = "syncing";
  s.rev = 2;
  rig.host->push(s);
  follower->start();
  follower.reset();
  rig.advance(5);
  EXPECT_TRUE(rig.model->sheet());
}

}  // namespace
}  // namespace fernwick::app::sheets
