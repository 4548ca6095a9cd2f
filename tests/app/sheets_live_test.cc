// The sheet models and the profile seeder over the relay and the core built
// in this tree, the test playing the app's entry: one relay, one app model
// over it, a supervisor whose ready callback attaches each loopback client.
// The folder a/ of the core's home is trusted from the start, on its own
// site. The run
// loop's clock is a FakeClock: everything is driven by the core's answers.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/appmodel/app_model.h"
#include "app/seeder/profile_seeder.h"
#include "app/sheets/trust_sheet.h"
#include "tests/app/live_core.h"
#include "tests/app/recording_client.h"

namespace fernwick::app::sheets {
namespace {

namespace fs = std::filesystem;
using appmodel::AppModel;
using fernwick::app::testing::LiveCore;
using fernwick::app::testing::RecordingClient;
using fernwick::testing::FreePort;

class LiveSheets : public ::testing::Test, protected LiveCore {
 protected:
  void SetUp() override {
    fernwick::testing::RecordOpens(folders);
    // a/ on its own trusted site: a folder inside it then moves to a new
    // address when trusted, which the core asks to confirm.
    folders.KeepTrustedFoldersUnserved();
    fs::create_directories(folders.home + "/a/inner");
    model = AppModel::Make(loop, recorder, relay->last());
    relay->onRestart = [this] { model->hostRestarted(); };
    ASSERT_TRUE(Start(fmt::format(
        R"({{"startOnLogin":false,"port":{},"workspaceFolders":[{{"id":"00000000000000a1","path":"{}"}}]}})",
        FreePort(), folders.home + "/a")));
  }
  void TearDown() override { Stop(); }

  const model::RecentDocument* Listed(const std::string& name) const {
    for (const auto& d : model->snapshot().documents)
      if (d.name == name) return &d;
    return nullptr;
  }

  std::shared_ptr<RecordingClient> recorder = std::make_shared<RecordingClient>(relay);
  std::shared_ptr<AppModel> model;
};

TEST_F(LiveSheets, TrustingAFolderInsideATrustedOneAsksForTheNewAddress) {
  const std::string inner = folders.home + "/a/inner";
  auto sheet = TrustSheetModel::Make(model, "inner", inner);
  std::optional<bool> first;
  sheet->trust([&](bool ok) { first = ok; });
  ASSERT_TRUE(Until([&] { return first.has_value(); })) << host->stderrTail();
  EXPECT_FALSE(*first);
  ASSERT_EQ(recorder->performed.size(), 1u);
  EXPECT_EQ(recorder->performed[0], (HostAction{HostAction::trustFolder{"inner", inner, {}}}));
  EXPECT_FALSE(sheet->problem()) << *sheet->problem();
  EXPECT_EQ(sheet->insideTrusted(), "a");
  EXPECT_EQ(sheet->trustTitle(), "Trust with new address");
  EXPECT_TRUE(sheet->ready());

  std::optional<bool> second;
  sheet->trust([&](bool ok) { second = ok; });
  ASSERT_TRUE(Until([&] { return second.has_value(); })) << host->stderrTail();
  EXPECT_TRUE(*second) << sheet->problem().value_or("");
  EXPECT_EQ(recorder->codes, (std::vector<std::string>{"needs-confirmation", "done"}));
  ASSERT_EQ(recorder->performed.size(), 2u);
  const auto* sent = std::get_if<HostAction::trustFolder>(&recorder->performed[1].value);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->acknowledged, std::vector<std::string>{"inside-trusted"});
}

TEST_F(LiveSheets, FiveDocumentsLeaveFiveRecentDocumentsOneMissing) {
  std::optional<std::optional<seeder::Failure>> ended;
  seeder::ProfileSeeder::seed(loop, model::Persona::fiveDocuments, folders.home, recorder,
                              [&](std::optional<seeder::Failure> f) { ended = std::move(f); });
  ASSERT_TRUE(Until([&] { return ended.has_value(); })) << host->stderrTail();
  ASSERT_FALSE(*ended) << seeder::Describe(**ended);
  EXPECT_EQ(recorder->performed.size(), 5u);
  // The recipe box's file went after its open: a later snapshot shows it missing.
  ASSERT_TRUE(Until([&] { return Listed("recipe-box.fernwick") && Listed("recipe-box.fernwick")->fileMissing; }))
      << host->stderrTail();
  EXPECT_EQ(model->snapshot().documents.size(), 5u);
  for (const char* name : {"budget.fernwick", "trip-plan.fernwick", "reading-list.fernwick", "invoice.fernwick"}) {
    ASSERT_NE(Listed(name), nullptr) << name;
    EXPECT_FALSE(Listed(name)->fileMissing) << name;
  }
}

}  // namespace
}  // namespace fernwick::app::sheets
