#include "app/sheets/trust_sheet.h"

#include <gtest/gtest.h>

#include "app/appmodel/folder_chooser.h"
#include "app/appmodel/scripted_host_testing.h"

namespace fernwick::app::sheets {
namespace {

using appmodel::testing::ModelRig;

HostCheckAnswer Warned(std::vector<HostWarning> warnings, std::string path = "") {
  return HostCheckAnswer{.path = std::move(path), .warnings = std::move(warnings)};
}

TEST(TrustSheetModel, TheCheckTurnsWarningsIntoFlagsAndNames) {
  ModelRig rig;
  auto sheet = TrustSheetModel::Make(rig.model, "Notes", "~/Documents/Notes");
  EXPECT_EQ(sheet->trustTitle(), "Trust Notes");
  EXPECT_FALSE(sheet->newAddressWarning());
  rig.host->checkAnswers.push_back(Warned({{.code = "contains-trusted", .names = {"a", "b"}},
                                           {.code = "inside-trusted", .names = {"Documents", "x"}},
                                           {.code = "contains-trusted", .names = {"c"}},
                                           {.code = "personal-folder"},
                                           {.code = "inside-trusted", .names = {"later"}}},
                                          "/home/a/Documents/Notes"));
  sheet->check();
  EXPECT_EQ(rig.host->checked.back(), (HostAction{HostAction::trustFolder{"Notes", "~/Documents/Notes", {}}}));
  EXPECT_EQ(sheet->path(), "/home/a/Documents/Notes");
  EXPECT_TRUE(sheet->isMainFolder());
  EXPECT_EQ(sheet->insideNames(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(sheet->insideTrusted(), "Documents");
  EXPECT_EQ(sheet->trustTitle(), "Trust with new address");
  EXPECT_EQ(sheet->newAddressWarning(),
            "Notes is inside Documents. Its HTML files get a new address, and nothing they stored in your browser "
            "moves with them.");
  EXPECT_EQ(sheet->acknowledged(), std::vector<std::string>{"inside-trusted"});

  // A warning without names still counts; a list without personal-folder clears it.
  rig.host->checkAnswers.push_back(Warned({{.code = "inside-trusted"}}));
  sheet->check();
  EXPECT_EQ(sheet->insideTrusted(), "");
  EXPECT_FALSE(sheet->isMainFolder());
  EXPECT_TRUE(sheet->insideNames().empty());

  rig.host->checkAnswers.push_back(HostRefusal{.code = "not-allowed", .text = "No."});
  sheet->check();
  EXPECT_EQ(sheet->problem(), "No.");
  EXPECT_FALSE(sheet->insideTrusted());
  EXPECT_FALSE(sheet->ready());
}

TEST(TrustSheetModel, ChecksAnsweredOutOfOrderKeepTheNewest) {
  ModelRig rig;
  rig.host->holdChecks = true;
  auto sheet = TrustSheetModel::Make(rig.model, "x", "~/x");
  sheet->check();
  sheet->check();
  rig.host->answerCheck(1, Warned({{.code = "personal-folder"}}));
  rig.host->answerCheck(0, HostRefusal{.code = "gone", .text = "Gone."});
  EXPECT_TRUE(sheet->isMainFolder());
  EXPECT_FALSE(sheet->problem());
  EXPECT_FALSE(sheet->checking());
  // An empty path is checked too, and never ready.
  sheet->setPath("");
  sheet->check();
  EXPECT_EQ(rig.host->checked.size(), 3u);
  rig.host->answerCheck(0, Warned({}));
  EXPECT_FALSE(sheet->ready());
}

TEST(TrustSheetModel, NeedsConfirmationIsAnsweredByAFreshCheck) {
  ModelRig rig;
  auto sheet = TrustSheetModel::Make(rig.model, "inner", "~/a/inner");
  std::vector<bool> results;
  auto keep = [&](bool ok) { results.push_back(ok); };

  sheet->trust(keep);
  EXPECT_TRUE(sheet->trusting());
  EXPECT_EQ(rig.host->performed.back(), (HostAction{HostAction::trustFolder{"inner", "~/a/inner", {}}}));
  rig.host->checkAnswers.push_back(Warned({{.code = "inside-trusted", .names = {"a"}}}));
  rig.host->answerRefused("needs-confirmation", "Confirm the new address.");
  EXPECT_EQ(results, std::vector<bool>{false});
  EXPECT_FALSE(sheet->trusting());
  EXPECT_FALSE(sheet->problem());
  EXPECT_EQ(sheet->insideTrusted(), "a");

  sheet->trust(keep);
  EXPECT_EQ(rig.host->performed.back(),
            (HostAction{HostAction::trustFolder{"inner", "~/a/inner", {"inside-trusted"}}}));
  // Asked again after it was acknowledged: the text shows, no further check.
  const size_t checks = rig.host->checked.size();
  rig.host->answerRefused("needs-confirmation", "Still needs confirming.");
  EXPECT_EQ(rig.host->checked.size(), checks);
  EXPECT_EQ(sheet->problem(), "Still needs confirming.");

  sheet->trust(keep);
  rig.host->answerDone();
  EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(sheet->trusting());
}

TEST(TrustSheetModel, NeedsConfirmationWithoutTheWarningShowsTheText) {
  ModelRig rig;
  auto sheet = TrustSheetModel::Make(rig.model, "x", "~/x");
  std::optional<bool> trusted;
  sheet->trust([&](bool ok) { trusted = ok; });
  rig.host->answerRefused("needs-confirmation", "Confirm first.");
  EXPECT_EQ(trusted, false);
  EXPECT_EQ(rig.host->checked.size(), 1u);
  EXPECT_EQ(sheet->problem(), "Confirm first.");

  // "queued" changes nothing but the busy flag.
  sheet->trust([&](bool ok) { trusted = ok; });
  rig.host->answerRefused("queued", "");
  EXPECT_FALSE(sheet->trusting());
  EXPECT_EQ(sheet->problem(), "Confirm first.");
}

// Answers chooseToTrust with a fixed path.
class TrustChooser : public appmodel::FolderChooser {
 public:
  std::optional<std::string> answer;
  std::optional<std::string> first(const model::HostSnapshot&) override { return std::nullopt; }
  void choose(const std::optional<std::string>&, const model::HostSnapshot&, appmodel::PathDone done) override {
    done(std::nullopt);
  }
  void chooseToTrust(const std::optional<std::string>&, const model::HostSnapshot&, appmodel::PathDone done) override {
    done(answer);
  }
  void chooseFile(appmodel::PathDone done) override { done(std::nullopt); }
};

TEST(TrustSheetModel, ChooseAnotherTakesTheFoldersNameAndChecksIt) {
  ModelRig rig;
  auto sheet = TrustSheetModel::Make(rig.model, "x", "~/x");
  std::optional<bool> picked;
  sheet->chooseAnother([&](bool ok) { picked = ok; });
  EXPECT_EQ(picked, false);  // no chooser

  auto chooser = std::make_shared<TrustChooser>();
  rig.model->setFolderChooser(chooser);
  sheet->chooseAnother([&](bool ok) { picked = ok; });
  EXPECT_EQ(picked, false);
  EXPECT_EQ(sheet->name(), "x");
  EXPECT_TRUE(rig.host->checked.empty());

  chooser->answer = "/home/a/Documents/Notes/";
  rig.host->holdChecks = true;
  picked.reset();
  sheet->chooseAnother([&](bool ok) { picked = ok; });
  EXPECT_EQ(sheet->name(), "Notes");
  EXPECT_FALSE(picked);  // not before the check ended
  ASSERT_EQ(rig.host->checkWaiting.size(), 1u);
  EXPECT_EQ(rig.host->checked.back(), (HostAction{HostAction::trustFolder{"Notes", "/home/a/Documents/Notes/", {}}}));
  rig.host->answerCheck(0, Warned({}));
  EXPECT_EQ(picked, true);
}

}  // namespace
}  // namespace fernwick::app::sheets
