// The app model over the relay and the core built in this tree, the test
// playing the app's entry: one relay, one model over it with the file
// opener, a supervisor whose ready callback attaches each loopback client
// and then tells the opener the core is ready. The run loop's clock is a
// FakeClock that moves only when the test advances it, so the 6 seconds of
// a note are the loop's and not the machine's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/appmodel/app_model.h"
#include "app/appmodel/file_opener.h"
#include "app/hostclient/host_process.h"
#include "app/hostclient/relay_client.h"
#include "tests/app/recording_client.h"
#include "tests/host/host_process.h"

namespace fernwick::app::appmodel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fernwick::testing::FreePort;
using fernwick::testing::HostFolders;
using hostclient::HostProcess;
using hostclient::HostState;
using fernwick::app::testing::RecordingClient;

class LiveAppModel : public ::testing::Test {
 protected:
  void SetUp() override {
    fernwick::testing::RecordOpens(folders);
    fs::create_directories(folders.home + "/notes");
    plan = folders.home + "/notes/plan.html";
    list = folders.home + "/notes/list.html";
    outside = folders.root + "/outside.html";
    for (const std::string& p : {plan, list, outside}) std::ofstream(p) << "<html><body>x</body></html>";
    folders.WriteConfig(fmt::format(R"({{"startOnLogin":false,"port":{}}})", FreePort()));

    model = AppModel::Make(loop, recorder, relay->last());
    opener = FileOpener::Make(model);
    model->setFileOpener(opener);
    opener->onRefused = [this](const std::string& name, const HostRefusal& r) { refused.push_back({name, r.text}); };
    relay->onRestart = [this] { model->hostRestarted(); };
    host = std::make_unique<HostProcess>(loop, hostclient::HostLaunch(FERNWICK_BIN, folders.Env()));
    host->onReady = [this](const hostclient::HostReady&, std::shared_ptr<hostclient::LoopbackHostClient> c) {
      relay->attach(c, [this] {
        ++attached;
        opener->hostReady();
      });
    };
    host->onState = [this](const HostState& s) {
      if (s.kind == HostState::Case::stopped || s.kind == HostState::Case::failed) {
        opener->hostGone();
        relay->hostGone();
      }
    };
  }
  void Start() {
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
  bool Lists(const std::string& name) const {
    for (const auto& d : model->snapshot().documents)
      if (d.name == name) return true;
    return false;
  }
  std::vector<std::string> OpenedPaths() const {
    std::vector<std::string> out;
    for (const HostAction& a : recorder->performed)
      if (const auto* o = std::get_if<HostAction::openFile>(&a.value)) out.push_back(o->path);
    return out;
  }

  HostFolders folders;
  std::string plan, list, outside;
  base::FakeClock clock;
  loop::Loop loop{clock};
  std::shared_ptr<hostclient::RelayHostClient> relay = hostclient::RelayHostClient::Make();
  std::shared_ptr<RecordingClient> recorder = std::make_shared<RecordingClient>(relay);
  std::shared_ptr<AppModel> model;
  std::shared_ptr<FileOpener> opener;
  std::unique_ptr<HostProcess> host;
  std::vector<std::pair<std::string, std::string>> refused;
  int attached = 0;
};

TEST_F(LiveAppModel, FilesHandedOverBeforeTheCoreIsReadyOpenInOrder) {
  opener->open({plan, list});
  loop.RunDue();
  EXPECT_TRUE(recorder->performed.empty());
  EXPECT_EQ(opener->queued(), (std::vector<std::string>{plan, list}));
  Start();
  ASSERT_TRUE(Until([&] { return Lists("plan.html") && Lists("list.html"); })) << host->stderrTail();
  EXPECT_EQ(OpenedPaths(), (std::vector<std::string>{plan, list}));
  EXPECT_TRUE(opener->queued().empty());
  EXPECT_TRUE(refused.empty());
  EXPECT_FALSE(model->note());
}

TEST_F(LiveAppModel, AFileOutsideTheHomeIsRefusedByName) {
  Start();
  opener->open({outside});
  ASSERT_TRUE(Until([&] { return !refused.empty(); }));
  EXPECT_EQ(refused, (std::vector<std::pair<std::string, std::string>>{
                         {"outside.html",
                          "Fernwick only opens files inside your home folder. Move the file there and open it again."}}));
  EXPECT_FALSE(model->note());
}

TEST_F(LiveAppModel, ARefusalSentIsANoteForSixSecondsOfTheLoopsClock) {
  Start();
  model->send(HostAction{HostAction::openDocument{"zzz"}});
  ASSERT_TRUE(Until([&] { return model->note().has_value(); }));
  EXPECT_EQ(model->note(), "That HTML file is no longer listed. Open it again if you still need it.");
  loop.Advance(clock, 5900ms);
  EXPECT_TRUE(model->note());
  loop.Advance(clock, 100ms);
  EXPECT_FALSE(model->note());
}

}  // namespace
}  // namespace fernwick::app::appmodel
