// The sheet models and the profile seeder over the relay and the core built
// in this tree, the test playing the app's entry: one relay, one app model
// over it, a supervisor whose ready callback attaches each loopback client.
// The folder a/ of the core's home is trusted from the start, on its own
// site. The run
// loop's clock is a FakeClock: everything is driven by the core's answers.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/appmodel/app_model.h"
#include "app/hostclient/host_process.h"
#include "app/hostclient/relay_client.h"
#include "app/seeder/profile_seeder.h"
#include "app/sheets/trust_sheet.h"
#include "tests/host/host_process.h"

namespace fernwick::app::sheets {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using appmodel::AppModel;
using fernwick::testing::FreePort;
using fernwick::testing::HostFolders;
using hostclient::HostProcess;
using hostclient::HostState;

// Passes everything to the relay and records the actions performed.
class RecordingClient : public hostclient::HostClient {
 public:
  explicit RecordingClient(std::shared_ptr<hostclient::HostClient> to) : to_(std::move(to)) {}
  void load(std::function<void(hostclient::LoadResult)> done) override { to_->load(std::move(done)); }
  void perform(const HostAction& action, std::function<void(HostOutcome)> done) override {
    performed.push_back(action);
    to_->perform(action, [this, done = std::move(done)](HostOutcome outcome) {
      const auto* r = std::get_if<HostOutcome::refused>(&outcome.value);
      codes.push_back(r ? r->refusal.code : "done");
      done(std::move(outcome));
    });
  }
  void check(const HostAction& action, std::function<void(CheckResult)> done) override {
    to_->check(action, std::move(done));
  }
  std::shared_ptr<hostwire::HostSubscription> subscribe(hostclient::SnapshotListener listener) override {
    return to_->subscribe(std::move(listener));
  }
  std::vector<HostAction> performed;
  std::vector<std::string> codes;  // "done" or the refusal's code, per action

 private:
  std::shared_ptr<hostclient::HostClient> to_;
};

class LiveSheets : public ::testing::Test {
 protected:
  void SetUp() override {
    fernwick::testing::RecordOpens(folders);
    // a/ on its own trusted site: a folder inside it then moves to a new
    // address when trusted, which the core asks to confirm.
    folders.KeepTrustedFoldersUnserved();
    fs::create_directories(folders.home + "/a/inner");
    folders.WriteConfig(fmt::format(
        R"({{"startOnLogin":false,"port":{},"workspaceFolders":[{{"id":"00000000000000a1","path":"{}"}}]}})",
        FreePort(), folders.home + "/a"));
    model = AppModel::Make(loop, recorder, relay->last());
    relay->onRestart = [this] { model->hostRestarted(); };
    host = std::make_unique<HostProcess>(loop, hostclient::HostLaunch(FERNWICK_BIN, folders.Env()));
    host->onReady = [this](const hostclient::HostReady&, std::shared_ptr<hostclient::LoopbackHostClient> c) {
      relay->attach(c, [this] { ++attached; });
    };
    host->onState = [this](const HostState& s) {
      if (s.kind == HostState::Case::stopped || s.kind == HostState::Case::failed) relay->hostGone();
    };
    std::optional<HostState> first;
    host->start([&](const HostState& s) { first = s; });
    ASSERT_TRUE(Until([&] { return first.has_value() && attached == 1; }));
    ASSERT_EQ(first->kind, HostState::Case::running) << first->Describe() << "\n" << host->stderrTail();
  }
  void TearDown() override {
    if (!host->isRunning()) return;
    std::optional<bool> stopped;
    host->stop(10, [&](bool r) { stopped = r; });
    Until([&] { return stopped.has_value(); });
  }

  bool Until(const std::function<bool()>& pred, std::chrono::seconds limit = 30s) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!loop.RunUntil(pred, 10ms))
      if (std::chrono::steady_clock::now() >= until) return false;
    return true;
  }
  const model::RecentDocument* Listed(const std::string& name) const {
    for (const auto& d : model->snapshot().documents)
      if (d.name == name) return &d;
    return nullptr;
  }

  HostFolders folders;
  base::FakeClock clock;
  loop::Loop loop{clock};
  std::shared_ptr<hostclient::RelayHostClient> relay = hostclient::RelayHostClient::Make();
  std::shared_ptr<RecordingClient> recorder = std::make_shared<RecordingClient>(relay);
  std::shared_ptr<AppModel> model;
  std::unique_ptr<HostProcess> host;
  int attached = 0;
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
