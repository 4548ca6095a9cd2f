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
#include "app/hostwire/host_action.h"
#include "tests/app/live_core.h"
#include "tests/app/recording_client.h"

namespace fernwick::app::appmodel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fernwick::app::testing::LiveCore;
using fernwick::app::testing::RecordingClient;
using fernwick::testing::FreePort;

class LiveAppModel : public ::testing::Test, protected LiveCore {
 protected:
  void SetUp() override {
    fernwick::testing::RecordOpens(folders);
    fs::create_directories(folders.home + "/notes");
    plan = folders.home + "/notes/plan.html";
    list = folders.home + "/notes/list.html";
    outside = folders.root + "/outside.html";
    for (const std::string& p : {plan, list, outside}) std::ofstream(p) << "<html><body>x</body></html>";

    model = AppModel::Make(loop, recorder, relay->last());
    opener = FileOpener::Make(model);
    model->setFileOpener(opener);
    opener->onRefused = [this](const std::string& name, const HostRefusal& r) { refused.push_back({name, r.text}); };
    relay->onRestart = [this] { model->hostRestarted(); };
    onAttached = [this] { opener->hostReady(); };
    onGone = [this] { opener->hostGone(); };
  }
  void Start() { ASSERT_TRUE(LiveCore::Start(fmt::format(R"({{"startOnLogin":false,"port":{}}})", FreePort()))); }
  void TearDown() override { Stop(); }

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

  std::string plan, list, outside;
  std::shared_ptr<RecordingClient> recorder = std::make_shared<RecordingClient>(relay);
  std::shared_ptr<AppModel> model;
  std::shared_ptr<FileOpener> opener;
  std::vector<std::pair<std::string, std::string>> refused;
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
