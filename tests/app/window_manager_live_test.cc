// The window manager over the app model, the relay and the core built in
// this tree, the test playing the app's entry: the dashboard asked for while
// the core starts opens once it has answered and its address goes to the
// browser; a real question (tests/app/unjudged_page.h) opens the request
// panel once the core raises its attention, and its answer closes the panel
// and sends nothing more.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

#include "app/appmodel/app_model.h"
#include "app/hostwire/host_action.h"
#include "app/launch/app_defaults.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/window_manager.h"
#include "app/strings/texts.h"
#include "tests/app/live_core.h"
#include "tests/app/recording_client.h"
#include "tests/app/unjudged_page.h"


namespace fernwick::app::screens {
namespace {

using appmodel::AppModel;
using fernwick::app::testing::LiveCore;
using fernwick::app::testing::RecordingClient;
using fernwick::testing::FreePort;

class LiveWindowManager : public ::testing::Test, protected LiveCore {
 protected:
  void SetUp() override {
    page = fernwick::app::testing::WriteUnjudgedPage(folders);
    defaults = std::make_unique<launch::AppDefaults>(folders.home + "/defaults.json");
    model = AppModel::Make(loop, recorder, relay->last());
    relay->onRestart = [this] { model->hostRestarted(); };
    windows = std::make_unique<WindowManager>(model, defaults.get());
    windows->openExternalURL = [this](const std::string& u) { browser.push_back(u); };
    heard = model->onChange.subscribe([this](AppModel::Property p) {
      if (p == AppModel::Property::note && model->note()) notes.push_back(*model->note());
    });
  }
  void TearDown() override {
    windows.reset();
    Stop();
  }
  ::testing::AssertionResult StartCore() {
    return Start(fmt::format(R"({{"startOnLogin":false,"port":{}}})", FreePort()));
  }
  bool Settled(const std::function<bool()>& pred) { return screens::testing::SettledWithQt(loop, pred); }
  std::vector<std::string> performed(const std::string& type) const {
    std::vector<std::string> out;
    for (const hostwire::HostAction& a : recorder->performed)
      if (auto w = hostwire::wire(a); w && w->type == type) out.push_back(*hostwire::body("A7", *w));
    return out;
  }
  std::optional<model::ProgramRequest> Question() const {
    for (const model::ProgramRequest& r : model->snapshot().requests)
      if (r.document == page) return r;
    return std::nullopt;
  }

  std::string page;
  std::unique_ptr<launch::AppDefaults> defaults;
  std::shared_ptr<RecordingClient> recorder = std::make_shared<RecordingClient>(relay);
  std::shared_ptr<AppModel> model;
  std::unique_ptr<WindowManager> windows;
  std::vector<std::string> browser, notes, urls;
  appmodel::Listening heard;
};

TEST_F(LiveWindowManager, TheDashboardAskedForWhileTheCoreStartsOpensOnceItHasAnswered) {
  relay->onOpenURL = [this](const std::string& u) { windows->openHostURL(u); };
  windows->openBundledDashboard();
  windows->openBundledDashboard();
  EXPECT_EQ(notes, (std::vector<std::string>(2, std::string(strings::Panel::notReady))));
  ASSERT_TRUE(StartCore());
  ASSERT_TRUE(Settled([&] { return !browser.empty(); })) << host->stderrTail();
  EXPECT_EQ(performed("dashboard.open"), (std::vector<std::string>{R"({"id":"A7","type":"dashboard.open"})"}));
  EXPECT_TRUE(browser[0].starts_with("http://")) << browser[0];
  EXPECT_FALSE(model->snapshot().host.can.empty());
  EXPECT_FALSE(windows->pendingOpenDashboard());

  Stop();
  ASSERT_TRUE(Settled([&] { return model->snapshot().hostStopped; }));
  notes.clear();
  windows->openBundledDashboard();
  EXPECT_EQ(notes, (std::vector<std::string>{std::string(strings::Panel::hostStopped)}));
  EXPECT_EQ(performed("dashboard.open").size(), 1u);
}

TEST_F(LiveWindowManager, AnUnknownDocumentsQuestionOpensThePanelAndItsDenialClosesIt) {
  relay->onOpenURL = [this](const std::string& u) { urls.push_back(u); };
  ASSERT_TRUE(StartCore());
  fernwick::app::testing::AskAboutUnjudgedPage(*model, page, urls, [&](std::function<bool()> p) { return Settled(p); });
  ASSERT_TRUE(Settled([&] { return Question().has_value(); })) << host->stderrTail();
  const model::ProgramRequest question = *Question();
  EXPECT_EQ(question.kind, model::ProgramRequest::Kind::unknownDocument);
  // Asked without raising: no panel until the core raises its attention,
  // which asking it to show the question does.
  EXPECT_EQ(question.attention.value_or(0), 0);
  EXPECT_FALSE(windows->requestPanel());
  model->send(appmodel::HostAction{appmodel::HostAction::showRequest{question.id}});
  ASSERT_TRUE(Settled([&] { return windows->requestPanel() && windows->requestPanel()->isVisible(); }))
      << host->stderrTail();
  EXPECT_EQ(Question()->attention.value_or(0), 1);
  ASSERT_TRUE(windows->shownItemID());
  EXPECT_EQ(windows->requestPanel()->property("itemID").toString().toStdString(), *windows->shownItemID());

  QMetaObject::invokeMethod(windows->requestPanel(), "answered",
                            Q_ARG(QString, QString::fromStdString(*windows->shownItemID())),
                            Q_ARG(QString, "deny-document"), Q_ARG(QString, ""), Q_ARG(QString, ""));
  ASSERT_TRUE(Settled([&] { return !Question().has_value() && !windows->requestPanel(); })) << host->stderrTail();
  ASSERT_EQ(performed("request.answer").size(), 1u);
  EXPECT_EQ(performed("request.answer")[0],
            fmt::format(R"({{"args":{{"answer":"deny-document","id":"{}","revision":{}}},"id":"A7","type":"request.answer"}})",
                        question.id, question.revision));
  // The close that followed sent nothing more.
  loop.RunDue();
  QCoreApplication::processEvents();
  EXPECT_EQ(performed("request.answer").size(), 1u);
}

}  // namespace
}  // namespace fernwick::app::screens
