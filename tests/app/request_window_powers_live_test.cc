// The request panel over power questions of an installed app, against the
// core built in this tree: an app from elsewhere, seeded with its code
// accepted, opens the stand-in window of tests/fakewindow, whose calls the
// core answers; a shortcut it registers and a read of the clipboard ask
// the person, and the window manager's panel shows and answers them.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "app/appmodel/app_model.h"
#include "app/launch/app_defaults.h"
#include "app/loop/loop.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/window_manager.h"
#include "core/trust/code_identity/codeset.h"
#include "tests/app/live_core.h"
#include "tests/fakewindow/control.h"
#include "lib/json/writer.h"
#include "tests/host/raw_http.h"

namespace fernwick::app::appmodel {
namespace {

namespace fs = std::filesystem;
using fernwick::app::testing::LiveCore;
using fernwick::testing::FakeWindow;
using fernwick::testing::FreePort;

constexpr char kID[] = "0123456789abcdef";

constexpr char kPage[] =
    R"(<!doctype html><html><head><title>Todo</title><script type="text/x-wisp-app">)"
    R"({"window":{"width":800,"height":600},"can":["clipboard","shortcuts"]})"
    R"(</script></head><body><script>let todo = [];</script></body></html>)"
    "\n";

class LiveRequestWindow : public ::testing::Test, protected LiveCore {
 protected:
  // An app from elsewhere whose code was accepted, its window open on its
  // first page load.
  void SetUp() override {
    fs::create_directories(folders.home + "/Documents");
    const std::string doc = folders.home + "/Documents/todo.html";
    std::ofstream(doc, std::ios::binary) << kPage;
    const std::string entries = folders.home + "/.local/share/applications";
    fs::create_directories(entries);
    const std::string entry = entries + "/fernwick-pageapp-" + std::string(kID) + ".desktop";
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Todo\nX-Fernwick-InstallID=" << kID << "\n"
                         << "X-Fernwick-BundleID=fernwick-pageapp-" << kID << "\n";
    auto code = codeset::Of(kPage);
    ASSERT_TRUE(code);
    fs::create_directories(folders.config_dir + "/apps");
    std::ofstream(folders.config_dir + "/apps/installed-v2.json") << fmt::format(
        R"({{"version":2,"minReader":2,"apps":[{{"id":"{}","name":"Todo","documentPath":"{}","launcherPath":"{}",)"
        R"("bundleId":"fernwick-pageapp-{}","loader":1,"installedAt":"2026-01-02T03:04:05Z","owner":"elsewhere",)"
        R"("code":{{"accepted":["{}"]}}}}]}})",
        kID, doc, entry, kID, code->HashV2);
    folders.extra_env["FERNWICK_APP_WINDOW"] = FAKEWINDOW_JS;
    model = AppModel::Make(loop, relay, relay->last());
    relay->onRestart = [this] { model->hostRestarted(); };
    ASSERT_TRUE(Start(fmt::format(R"({{"startOnLogin":false,"port":{}}})", FreePort())));
    std::optional<HostOutcome> opened;
    model->submit(HostAction{HostAction::openApp{kID}}, [&](HostOutcome o) { opened = std::move(o); });
    ASSERT_TRUE(Until([&] { return opened.has_value(); })) << host->stderrTail();
    ASSERT_TRUE(std::holds_alternative<HostOutcome::done>(opened->value)) << host->stderrTail();
    window = FakeWindow::Connect(folders.home, kID);
    ASSERT_TRUE(window) << "the stand-in window did not open\n" << host->stderrTail();
    ASSERT_FALSE(window->LoadPage("1").empty()) << "no served token";
    defaults = std::make_unique<launch::AppDefaults>(folders.home + "/defaults.json");
    windows = std::make_unique<screens::WindowManager>(model, defaults.get());
  }
  void TearDown() override {
    windows.reset();
    window.reset();
    Stop();
  }

  bool Settled(const std::function<bool()>& pred) { return screens::testing::SettledWithQt(loop, pred); }
  // The power question of the app about power in the model's snapshot.
  std::optional<model::ProgramRequest> PowerQuestion(const std::string& power) const {
    for (const model::ProgramRequest& r : model->snapshot().requests)
      if (r.kind == model::ProgramRequest::Kind::appPower && r.power == power) return r;
    return std::nullopt;
  }
  // Shows the panel on the waiting item of question; the panel.
  QQuickWindow* Show(const model::ProgramRequest& question) {
    for (const model::WaitingItem& w : model->snapshot().waiting)
      if (w.subjectID == question.id) windows->showRequest(w);
    return windows->requestPanel();
  }
  QQuickItem* Find(QQuickWindow* panel, const char* name) { return screens::testing::FindItem(panel, name); }
  bool LaidOut(QQuickWindow* panel) {
    return screens::testing::LaidOut(panel, [this] {
      loop.RunDue();
      QCoreApplication::processEvents();
    });
  }

  std::shared_ptr<AppModel> model;
  std::unique_ptr<FakeWindow> window;
  std::unique_ptr<launch::AppDefaults> defaults;
  std::unique_ptr<screens::WindowManager> windows;
};

TEST_F(LiveRequestWindow, NeverOnAShortcutAnswersTheCallAndEscapeOnTheNextQuestionRefusesIt) {
  window->Call("1.50", "shortcuts", "register", R"({"accelerator":"Ctrl+Shift+K"})", true);
  ASSERT_TRUE(Settled([&] { return PowerQuestion("shortcuts").has_value(); })) << host->stderrTail();
  QQuickWindow* panel = Show(*PowerQuestion("shortcuts"));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(Settled([&] { return Find(panel, "answer-never") != nullptr; }));
  ASSERT_TRUE(LaidOut(panel));
  EXPECT_EQ(Find(panel, "requestTitle")->property("text").toString().toStdString(),
            "Let Todo use the shortcut Ctrl+Shift+K?");
  EXPECT_EQ(Find(panel, "answer-never")->property("text").toString(), "Never for This App");
  // 0.1 s after showing: the refusals can be pressed, allow cannot.
  loop.Advance(clock, loop::Seconds(0.1));
  QCoreApplication::processEvents();
  ASSERT_TRUE(Find(panel, "answer-never")->isEnabled());
  EXPECT_FALSE(Find(panel, "answer-allow")->isEnabled());
  screens::testing::PressItem(panel, "answer-never");
  ASSERT_TRUE(Settled([&] { return !PowerQuestion("shortcuts").has_value() && !windows->requestPanel(); }))
      << host->stderrTail();
  EXPECT_EQ(window->Reply("1.50")["code"].StringOr(""), "never");

  // Reading the clipboard asks too; Escape closes the panel and denies it.
  window->Call("1.51", "clipboard", "readText", "", true);
  ASSERT_TRUE(Settled([&] { return PowerQuestion("clipboard-read").has_value(); })) << host->stderrTail();
  panel = Show(*PowerQuestion("clipboard-read"));
  ASSERT_NE(panel, nullptr);
  ASSERT_TRUE(Settled([&] { return panel->isVisible() && Find(panel, "requestTitle") != nullptr; }));
  ASSERT_TRUE(LaidOut(panel));
  EXPECT_EQ(Find(panel, "requestTitle")->property("text").toString(), "Let Todo read the clipboard?");
  QTest::keyClick(panel, Qt::Key_Escape);
  ASSERT_TRUE(Settled([&] { return !windows->requestPanel() && !PowerQuestion("clipboard-read").has_value(); }))
      << host->stderrTail();
  json::Value refused = window->Reply("1.51");
  EXPECT_EQ(refused["code"].StringOr(""), "dismissed") << json::WriteScript(refused);
  EXPECT_FALSE(refused["native"].BoolOr(false)) << json::WriteScript(refused);
}

}  // namespace
}  // namespace fernwick::app::appmodel
