#include "app/sheets/folder_flow.h"

#include <gtest/gtest.h>

#include "app/appmodel/folder_chooser.h"
#include "app/appmodel/scripted_host_testing.h"

namespace fernwick::app::sheets {
namespace {

using appmodel::testing::ModelRig;

// A chooser with one fixed first answer and one fixed chosen answer,
// counting what it was asked.
class FixedChooser : public appmodel::FolderChooser {
 public:
  std::optional<std::string> firstAnswer, chosen;
  std::vector<std::optional<std::string>> asked;
  std::optional<std::string> first(const model::HostSnapshot&) override { return firstAnswer; }
  void choose(const std::optional<std::string>& after, const model::HostSnapshot&, appmodel::PathDone done) override {
    asked.push_back(after);
    done(chosen);
  }
  void chooseToTrust(const std::optional<std::string>&, const model::HostSnapshot&, appmodel::PathDone done) override {
    done(std::nullopt);
  }
  void chooseFile(appmodel::PathDone done) override { done(std::nullopt); }
};

TEST(FolderFlow, ServeFolderOpensTheAddSheetForASharedFolder) {
  ModelRig rig;
  auto chooser = std::make_shared<FixedChooser>();
  chooser->chosen = "/home/a/Dropbox/site";
  rig.model->setFolderChooser(chooser);
  rig.host->checkAnswers.push_back(HostCheckAnswer{.sharedService = "Dropbox"});
  FolderFlow::serveFolder(rig.model);
  EXPECT_TRUE(rig.host->checked.empty());  // it runs on the loop
  rig.drain();
  EXPECT_EQ(rig.host->checked, (std::vector<HostAction>{{HostAction::serveFolder{"/home/a/Dropbox/site", "", false}}}));
  EXPECT_EQ(rig.model->sheet(), model::PreviewSheet::addFolder("/home/a/Dropbox/site", "Dropbox"));
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST(FolderFlow, ServeFolderServesAfterAPlainOrRefusedCheck) {
  for (const hostwire::CheckResult& answer :
       {hostwire::CheckResult{HostCheckAnswer{.name = "site"}},
        hostwire::CheckResult{HostRefusal{.code = "already-served", .text = "Already."}}}) {
    ModelRig rig;
    auto chooser = std::make_shared<FixedChooser>();
    chooser->chosen = "/home/a/site";
    rig.model->setFolderChooser(chooser);
    rig.host->checkAnswers.push_back(answer);
    FolderFlow::serveFolder(rig.model);
    rig.drain();
    EXPECT_EQ(rig.host->types(), std::vector<std::string>{"folder.serve"});
    EXPECT_FALSE(rig.model->sheet());
  }
}

TEST(FolderFlow, ServeFolderOnSampleDataTakesTheFirstPickElseAsks) {
  model::HostSnapshot sample;
  sample.isSample = true;
  ModelRig rig(sample);
  auto chooser = std::make_shared<FixedChooser>();
  chooser->firstAnswer = "~/Sites/prototypes";
  chooser->chosen = "~/Sites/blog";
  rig.model->setFolderChooser(chooser);
  FolderFlow::serveFolder(rig.model);
  rig.drain();
  EXPECT_TRUE(chooser->asked.empty());
  EXPECT_EQ(rig.host->performed.back(), (HostAction{HostAction::serveFolder{"~/Sites/prototypes", "", false}}));
  rig.host->answerDone(sample);

  chooser->firstAnswer.reset();
  FolderFlow::serveFolder(rig.model);
  rig.drain();
  EXPECT_EQ(chooser->asked, std::vector<std::optional<std::string>>{std::nullopt});
  EXPECT_EQ(rig.host->performed.back(), (HostAction{HostAction::serveFolder{"~/Sites/blog", "", false}}));
}

TEST(FolderFlow, FindItOpensTheRelinkSheetAtThePickedPlace) {
  ModelRig rig;
  model::Folder missing;
  missing.id = "f1";
  missing.path = "~/Old";
  FolderFlow::findIt(missing, rig.model);  // no chooser: nothing
  rig.drain();
  EXPECT_FALSE(rig.model->sheet());

  auto chooser = std::make_shared<FixedChooser>();
  rig.model->setFolderChooser(chooser);
  FolderFlow::findIt(missing, rig.model);  // cancelled
  rig.drain();
  EXPECT_FALSE(rig.model->sheet());
  chooser->chosen = "/home/a/New";
  FolderFlow::findIt(missing, rig.model);
  rig.drain();
  EXPECT_EQ(chooser->asked, (std::vector<std::optional<std::string>>{"~/Old", "~/Old"}));
  EXPECT_EQ(rig.model->sheet(), model::PreviewSheet::relinkFolder("f1", "/home/a/New"));
}

}  // namespace
}  // namespace fernwick::app::sheets
