// The Sync pane's sheets in the window manager's settings window over the
// relay and the core built in this tree, with the fake hosted service
// (tests/servicefake) playing Corvanta and nobody connected yet: alice's
// key typed into the connect sheet connects her and hands over to the
// account folder sheet; Set up and sync there brings her folder here in a
// new folder and the sheet closes once its first download ended; a team
// folder whose first download fails for want of space closes its sheet
// with the note that says so.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "app/appmodel/app_model.h"
#include "app/loop/loop.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/window_manager.h"
#include "tests/app/allowed_page_core.h"
#include "lib/json/reader.h"
#include "tests/host/text_files.h"

namespace fernwick::app::appmodel {
namespace {

using screens::testing::FindItem;

const std::string kAliceKey = "cvsk_" + std::string(64, 'a');

class LiveSyncSheets : public fernwick::app::testing::AllowedPageCore {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
    // The sheets write "~" as the home folder: the core's, here.
    if (const char* h = std::getenv("HOME")) savedHome = h;
    ::setenv("HOME", folders.home.c_str(), 1);
    data = folders.config_dir + "/service";
    folders.extra_env["FERNWICK_SECRET_STORE"] = "file";
    folders.extra_env["FERNWICK_FOLDER_LOCKS"] = folders.root + "/locks";
    folders.extra_env["FERNWICK_SERVICE_CMD"] = "/usr/bin/node " FW_SOURCE_DIR "/tests/servicefake/service_fake.cjs";
    fernwick::testing::WriteText(data + "/hosted.json", fmt::format(R"({{
  "{}": {{"actor": {{"id": 42, "username": "alice", "fullName": "Alice Archer"}},
          "accounts": [{{"id": 42, "kind": "user", "username": "alice", "displayName": "Alice", "role": "owner",
                         "webUrl": null, "sync": {{"enabled": true, "reason": null}}}},
                       {{"id": 7, "kind": "team", "username": "crew", "displayName": "The Crew", "role": "editor",
                         "webUrl": null, "sync": {{"enabled": true, "reason": null}}}}],
          "files": {{"42": {{"a.html": "<p>a</p>", "b.html": "<p>b</p>"}}, "7": {{"c.html": "<p>c</p>"}}}}}}}})",
                                                                    kAliceKey));
    model = AppModel::Make(loop, relay, relay->last());
    relay->onRestart = [this] { model->hostRestarted(); };
    ASSERT_TRUE(Start(fmt::format(R"({{"startOnLogin": false, "port": {}}})", fernwick::testing::FreePort())));
    MakeWindows();
    windows->showSettings(model::SettingsPane::sync);
    w = windows->settingsWindow();
    ASSERT_NE(w, nullptr);
    w->resize(840, 900);
    ASSERT_TRUE(Settled([&] { return shown("connect") != nullptr; })) << host->stderrTail();
  }
  void TearDown() override {
    if (savedHome) ::setenv("HOME", savedHome->c_str(), 1);
    AllowedPageCore::TearDown();
  }
  QQuickItem* shown(const std::string& name) {
    QQuickItem* i = FindItem(w, name.c_str());
    return i && i->isVisible() ? i : nullptr;
  }
  QString text(const std::string& name) {
    QQuickItem* i = shown(name);
    return i ? i->property("text").toString() : QStringLiteral("<none>");
  }
  bool press(const std::string& name) {
    if (!Settled([&] { return shown(name) && shown(name)->isEnabled(); })) return false;
    QQuickItem* i = shown(name);
    QTest::mouseClick(w, Qt::LeftButton, {}, i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    return true;
  }
  // Settled, the loop's clock moving a quarter second at each look, at most
  // one look in 10 ms of real time: the first-download follow looks at the
  // folder on that clock, and the core answers it in real time.
  bool SettledOnTheClock(const std::function<bool()>& pred) {
    auto moved = std::chrono::steady_clock::now();
    return Settled([&] {
      if (pred()) return true;
      const auto now = std::chrono::steady_clock::now();
      if (now - moved < std::chrono::milliseconds(10)) return false;
      moved = now;
      loop.Advance(clock, loop::Seconds(0.25));
      return pred();
    });
  }
  // Types into the field of that name.
  bool fill(const std::string& name, const QString& value) {
    if (!press(name)) return false;
    for (QChar ch : value) {
      QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(ch), {});
      QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(ch), {});
    }
    return Settled([&] { return text(name) == value; });
  }
  // Connects alice through the connect sheet.
  void connectAlice() {
    model->setSheet(model::PreviewSheet::connect());
    ASSERT_TRUE(Settled([&] { return shown("key") != nullptr; }));
    ASSERT_TRUE(fill("username", "alice"));
    ASSERT_TRUE(fill("key", QString::fromStdString(kAliceKey)));
    ASSERT_TRUE(press("connect"));
    ASSERT_TRUE(Settled([&] { return model->snapshot().sync.connected; })) << host->stderrTail();
  }
  // The id of alice's own folder in the snapshot, "" while there is none.
  std::string aliceFolder() {
    for (const model::Folder& f : model->snapshot().folders) {
      const auto* account = std::get_if<model::FolderOrigin::Account>(&f.origin.value);
      if (account && account->username == "alice") return f.id;
    }
    return "";
  }
  // The id of the folder of that name, "" while there is none.
  std::string folderNamed(std::string_view name) {
    for (const model::Folder& f : model->snapshot().folders)
      if (f.name == name) return f.id;
    return "";
  }

  // The id of the sync session of the folder, "" while sync.json has none.
  std::string sessionOf(const std::string& folderID) {
    auto record = json::Read(fernwick::testing::ReadText(folders.config_dir + "/sync.json"));
    if (!record || !(*record)["syncSessions"].IsArray()) return "";
    for (const json::Value& x : (*record)["syncSessions"].array())
      if (x["rootId"].StringOr("") == folderID) return std::string(x["id"].StringOr(""));
    return "";
  }

  QQuickWindow* w = nullptr;
  std::string data;
  std::optional<std::string> savedHome;
};

TEST_F(LiveSyncSheets, ConnectingAliceHandsOverToHerAccountFolder) {
  connectAlice();
  ASSERT_TRUE(Settled([&] { return model->sheet() == model::PreviewSheet::accountFolder("alice"); }))
      << host->stderrTail();
  ASSERT_TRUE(Settled([&] { return shown("newFolder") != nullptr; }));
  EXPECT_EQ(shown("newFolder")->property("mono").toString(), "~/corvanta/alice");
  EXPECT_EQ(text("setUp"), "Set up and sync");
}

TEST_F(LiveSyncSheets, SetUpAndSyncBringsTheFolderHereAndCloses) {
  connectAlice();
  ASSERT_TRUE(Settled([&] { return shown("newFolder") != nullptr; })) << host->stderrTail();
  const std::string id = aliceFolder();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(press("setUp"));
  // The first download runs: the sheet follows it, its main button gone.
  std::string session;
  ASSERT_TRUE(Settled([&] {
    const std::optional<model::Folder> f = model->snapshot().folder(id);
    return f && f->onThisMac && !(session = sessionOf(id)).empty();
  })) << host->stderrTail();
  EXPECT_EQ(model->sheet(), model::PreviewSheet::accountFolder("alice"));
  ASSERT_TRUE(Settled([&] { return shown("follow") != nullptr && shown("setUp") == nullptr; }));
  EXPECT_FALSE(shown("back")->isEnabled());
  // The service says the folder settled, as it does once the download ended
  // (its reports of the files written come first: after them, the idle
  // report is the last word).
  ASSERT_TRUE(Settled([&] {
    return host->stderrTail().find("The first download for folder " + id + " finished") != std::string::npos;
  })) << host->stderrTail();
  fernwick::testing::WriteText(data + "/report-idle.json",
                               fmt::format(R"({{"seq":1000,"sessions":[{{"sessionId":"{}","rootId":"{}",)"
                                           R"("status":"idle","pendingCount":0}}]}})",
                                           session, id));
  ASSERT_TRUE(SettledOnTheClock([&] { return !model->sheet().has_value(); })) << [&] {
    const std::optional<model::Folder> f = model->snapshot().folder(id);
    return fmt::format("folder here {} state {} note {} following {}\n", f && f->onThisMac, f ? f->syncState : "-",
                       text("refusal").toStdString(), shown("follow") != nullptr) + host->stderrTail();
  }();
  const std::optional<model::Folder> f = model->snapshot().folder(id);
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(f->onThisMac);
  EXPECT_EQ(fernwick::testing::ReadText(folders.home + "/corvanta/alice/a.html"), "<p>a</p>");
  EXPECT_EQ(model->note(), std::nullopt);
}

TEST_F(LiveSyncSheets, ATeamFoldersFailedFirstDownloadSaysThereIsNoSpace) {
  connectAlice();
  fernwick::testing::WriteText(
      data + "/script.json",
      R"({"routes": {"/sync/v1/bind": [{"body": {"ok": false, "resumable": false, "error": "disk-full"}}]}})");
  std::string crew;
  ASSERT_TRUE(Settled([&] { return !(crew = folderNamed("The Crew")).empty(); }))
      << host->stderrTail();
  model->setSheet(model::PreviewSheet::teamSetup(crew));
  ASSERT_TRUE(Settled([&] { return shown("place") != nullptr; }));
  EXPECT_EQ(text("place"), "~/corvanta/The Crew");
  ASSERT_TRUE(press("setUp"));
  ASSERT_TRUE(Settled([&] { return shown("follow") != nullptr; })) << host->stderrTail();
  EXPECT_EQ(text("cancel"), "Close");
  // The service answers the download: no space. The follow then gives up
  // once the folder stayed away two seconds.
  ASSERT_TRUE(Settled([&] {
    const std::optional<model::Folder> f = model->snapshot().folder(crew);
    return f && !f->onThisMac && f->setUpFailed == "disk-full";
  })) << host->stderrTail();
  ASSERT_TRUE(SettledOnTheClock([&] { return !model->sheet().has_value(); })) << [&] {
    const std::optional<model::Folder> f = model->snapshot().folder(crew);
    return fmt::format("folder here {} state {} failed {} note {} following {}\n", f && f->onThisMac,
                       f ? f->syncState : "-", f && f->setUpFailed ? *f->setUpFailed : "-",
                       text("note").toStdString(), shown("follow") != nullptr) + host->stderrTail();
  }();
  EXPECT_EQ(model->note(), "There isn't enough free space on this computer. Free up space, then try Set up again.");
  EXPECT_FALSE(std::filesystem::exists(folders.home + "/corvanta/The Crew/c.html"));
}

}  // namespace
}  // namespace fernwick::app::appmodel
