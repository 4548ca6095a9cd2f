#include "app/sheets/folder_relink.h"

#include <gtest/gtest.h>

#include "app/appmodel/scripted_host_testing.h"

namespace fernwick::app::sheets {
namespace {

using appmodel::testing::ModelRig;

HostCheckAnswer Answer(std::string path, std::vector<HostWarning> warnings = {}) {
  return HostCheckAnswer{.path = std::move(path), .warnings = std::move(warnings)};
}

TEST(FolderRelinkModel, OnlyTheNewestCheckWritesItsAnswer) {
  ModelRig rig;
  rig.host->holdChecks = true;
  auto sheet = FolderRelinkModel::Make(rig.model, "f1", "~/first");
  sheet->check();
  sheet->setPath("~/second");
  sheet->check();
  ASSERT_EQ(rig.host->checkWaiting.size(), 2u);
  EXPECT_EQ(rig.host->checked[1], (HostAction{HostAction::relinkFolder{"f1", "~/second", {}}}));

  rig.host->answerCheck(1, Answer("/home/a/second", {{.code = "moved", .text = "It moved."}}));
  EXPECT_FALSE(sheet->checking());
  EXPECT_EQ(sheet->path(), "/home/a/second");
  rig.host->answerCheck(0, HostRefusal{.code = "no-folder", .text = "Not a folder."});
  EXPECT_EQ(sheet->path(), "/home/a/second");
  EXPECT_FALSE(sheet->problem());
  EXPECT_EQ(sheet->warningLines(), std::vector<std::string>{"It moved."});
  EXPECT_TRUE(sheet->ready());
}

TEST(FolderRelinkModel, AStaleAnswerLeavesTheNewestCheckRunning) {
  ModelRig rig;
  rig.host->holdChecks = true;
  auto sheet = FolderRelinkModel::Make(rig.model, "f1", "~/first");
  sheet->check();
  sheet->check();
  rig.host->answerCheck(0, HostRefusal{.code = "no-folder", .text = "Not a folder."});
  EXPECT_TRUE(sheet->checking());
  EXPECT_FALSE(sheet->problem());
  rig.host->answerCheck(0, Answer(""));
  EXPECT_FALSE(sheet->checking());
  EXPECT_TRUE(sheet->ready());
}

TEST(FolderRelinkModel, RetryableRefusalsKeepTheSheetReady) {
  ModelRig rig;
  auto sheet = FolderRelinkModel::Make(rig.model, "f1", "~/x");
  struct Case {
    HostRefusal refusal;
    bool retryable;
  } cases[] = {
      {{.code = "host-error", .text = "Lost.", .retryable = false}, true},
      {{.code = "unreachable", .text = "Gone."}, true},
      {{.code = "in-use", .text = "Busy.", .retryable = true}, true},
      {{.code = "not-a-folder", .text = "Not a folder."}, false},
  };
  for (const Case& c : cases) {
    rig.host->checkAnswers.push_back(c.refusal);
    sheet->check();
    EXPECT_EQ(sheet->problem(), c.refusal.text);
    EXPECT_EQ(sheet->problemIsRetryable(), c.retryable) << c.refusal.code;
    EXPECT_EQ(sheet->ready(), c.retryable) << c.refusal.code;
    EXPECT_TRUE(sheet->warnings().empty());
  }
  // A later answer with an empty path keeps the chosen one and clears the problem.
  sheet->check();
  EXPECT_EQ(sheet->path(), "~/x");
  EXPECT_FALSE(sheet->problem());
  EXPECT_TRUE(sheet->ready());
}

TEST(FolderRelinkModel, AnEmptyPathAsksNothing) {
  ModelRig rig;
  auto sheet = FolderRelinkModel::Make(rig.model, "f1", "");
  sheet->check();
  EXPECT_TRUE(rig.host->checked.empty());
  EXPECT_FALSE(sheet->ready());
  std::optional<bool> confirmed;
  sheet->confirm([&](bool ok) { confirmed = ok; });
  EXPECT_EQ(confirmed, false);
  EXPECT_TRUE(rig.host->performed.empty());
}

TEST(FolderRelinkModel, ConfirmSendsEachWarningCodeOnce) {
  ModelRig rig;
  rig.host->checkAnswers.push_back(Answer("", {{.code = "inside-trusted", .text = "a"},
                                               {.code = "other-name", .text = "b"},
                                               {.code = "inside-trusted", .text = "c"}}));
  auto sheet = FolderRelinkModel::Make(rig.model, "f1", "~/x");
  sheet->check();
  std::vector<bool> results;
  sheet->confirm([&](bool ok) { results.push_back(ok); });
  EXPECT_TRUE(sheet->saving());
  EXPECT_EQ(rig.host->performed.back(),
            (HostAction{HostAction::relinkFolder{"f1", "~/x", {"inside-trusted", "other-name"}}}));
  // The next check acknowledges the warnings on screen.
  sheet->check();
  EXPECT_EQ(rig.host->checked.back(),
            (HostAction{HostAction::relinkFolder{"f1", "~/x", {"inside-trusted", "other-name"}}}));
  rig.host->answerRefused("queued", "");
  EXPECT_FALSE(sheet->saving());
  EXPECT_FALSE(sheet->problem());
  sheet->confirm([&](bool ok) { results.push_back(ok); });
  rig.host->answerRefused("folder-gone", "The folder is gone.");
  EXPECT_EQ(sheet->problem(), "The folder is gone.");
  EXPECT_FALSE(sheet->ready());
  rig.host->checkAnswers.push_back(Answer(""));
  sheet->check();
  sheet->confirm([&](bool ok) { results.push_back(ok); });
  rig.host->answerDone();
  EXPECT_EQ(results, (std::vector<bool>{false, false, true}));
  EXPECT_TRUE(sheet->saving());
}

}  // namespace
}  // namespace fernwick::app::sheets
