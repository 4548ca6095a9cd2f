// The Sync pane of the window manager's settings window over the relay and
// the core built in this tree, with the fake hosted service
// (tests/servicefake) playing Corvanta and alice connected, her key kept in
// a file: her account shows, Pause syncing pauses the core's sync and the
// button turns to Resume syncing, Disconnect after the question leaves the
// pane not connected, the team crew's folder, not here yet, offers
// Set up…, and the team readers, which alice may only view, is counted
// with Open Corvanta ↗, which reaches the browser through the app shell.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

#include <fmt/format.h>

#include "app/appmodel/app_model.h"
#include "app/screens/shell/shell_testing.h"
#include "app/screens/shell/window_manager.h"
#include "tests/app/allowed_page_core.h"
#include "tests/host/text_files.h"

namespace fernwick::app::appmodel {
namespace {

using screens::testing::FindItem;

// The served folder alice syncs, and the team folder with nothing here.
constexpr std::string_view kNotes = "a1a1a1a1a1a1a1a1", kCrew = "b2b2b2b2b2b2b2b2";
const std::string kAliceKey = "cvsk_" + std::string(64, 'a');

class LiveSyncPane : public fernwick::app::testing::AllowedPageCore {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
    const std::string notes = folders.home + "/notes", data = folders.config_dir + "/service";
    fernwick::testing::WriteText(notes + "/a.html", "<p>a</p>");
    folders.extra_env["FERNWICK_SECRET_STORE"] = "file";
    folders.extra_env["FERNWICK_FOLDER_LOCKS"] = folders.root + "/locks";
    folders.extra_env["FERNWICK_SERVICE_CMD"] = "/usr/bin/node " FW_SOURCE_DIR "/tests/servicefake/service_fake.cjs";
    fernwick::testing::WriteText(data + "/hosted.json", fmt::format(R"({{
  "{}": {{"actor": {{"id": 42, "username": "alice", "fullName": "Alice Archer"}},
          "accounts": [{{"id": 42, "kind": "user", "username": "alice", "displayName": "Alice", "role": "owner",
                         "webUrl": null, "sync": {{"enabled": true, "reason": null}}}},
                       {{"id": 7, "kind": "team", "username": "crew", "displayName": "The Crew", "role": "editor",
                         "webUrl": "https://corvanta.com/crew", "sync": {{"enabled": true, "reason": null}}}},
                       {{"id": 9, "kind": "team", "username": "readers", "displayName": "Readers", "role": "viewer",
                         "webUrl": null, "sync": {{"enabled": true, "reason": null}}}}]}}}})",
                                                                    kAliceKey));
    fernwick::testing::WriteText(folders.config_dir + "/sync.json", fmt::format(R"({{
  "v": 1, "deviceId": "0b9c9bfa-8f7e-4d5c-9a0b-7c1d2e3f4a5b",
  "account": {{"actorId": 42, "username": "alice", "fullName": "Alice Archer", "keySuffix": "aaaa",
               "keyStore": "file", "connectedAt": "2024-05-01T10:00:00Z"}},
  "paused": false, "keyRefused": null,
  "accounts": [{{"accountId": 42, "kind": "user", "username": "alice", "displayName": "Alice", "role": "owner",
                 "folderId": "{}", "sync": {{"enabled": true, "reason": null}}, "webUrl": null}},
               {{"accountId": 7, "kind": "team", "username": "crew", "displayName": "The Crew", "role": "editor",
                 "folderId": "{}", "sync": {{"enabled": true, "reason": null}}, "webUrl": null}},
               {{"accountId": 9, "kind": "team", "username": "readers", "displayName": "Readers", "role": "viewer",
                 "folderId": "d4d4d4d4d4d4d4d4", "sync": {{"enabled": true, "reason": null}}, "webUrl": null}}],
  "syncSessions": [{{"id": "S", "rootId": "{}", "accountId": 42, "kind": "user",
                     "cached": {{"username": "alice", "displayName": "Alice", "role": "owner"}}, "paused": null,
                     "legacyMetaDir": null, "enabled": true}}],
  "notified": []
}}
)",
                                                                              kNotes, kCrew, kNotes));
    const std::string secrets = folders.config_dir + "/secrets";
    fernwick::testing::WriteText(secrets + "/sync-key", kAliceKey);
    namespace fs = std::filesystem;
    fs::permissions(secrets + "/sync-key", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(secrets, fs::perms::owner_all);

    model = AppModel::Make(loop, relay, relay->last());
    relay->onRestart = [this] { model->hostRestarted(); };
    relay->onOpenURL = [this](const std::string& u) { urls.push_back(u); };
    ASSERT_TRUE(Start(fmt::format(R"({{"startOnLogin": false, "port": {},
  "servedFolders": [{{"id": "{}", "name": "notes", "path": "{}", "serving": true}}]}})",
                                  fernwick::testing::FreePort(), kNotes, notes)));
    MakeWindows();
    windows->openExternalURL = [this](const std::string& u) { opened.push_back(u); };
    windows->showSettings(model::SettingsPane::sync);
    w = windows->settingsWindow();
    ASSERT_NE(w, nullptr);
    w->resize(840, 900);
    ASSERT_TRUE(Settled([&] { return FindItem(w, "accountCard") != nullptr; })) << host->stderrTail();
  }
  // The item of that name that is on screen now.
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
  QString accountTitle() {
    QQuickItem* row = shown("accountRow");
    return row ? row->property("titleItem").value<QQuickItem*>()->property("text").toString() : QString();
  }

  QQuickWindow* w = nullptr;
  // What the window manager handed the browser.
  std::vector<std::string> opened;
};

TEST_F(LiveSyncPane, AliceShowsAndPauseSyncingPausesTheCore) {
  ASSERT_TRUE(Settled([&] { return accountTitle() == "@alice"; })) << accountTitle().toStdString();
  EXPECT_EQ(text("avatarLetter"), "A");
  EXPECT_FALSE(model->snapshot().sync.paused);
  ASSERT_TRUE(Settled([&] { return text("pauseResume") == "Pause syncing"; }));
  ASSERT_TRUE(press("pauseResume"));
  ASSERT_TRUE(Settled([&] { return model->snapshot().sync.paused; })) << host->stderrTail();
  ASSERT_TRUE(Settled([&] { return text("pauseResume") == "Resume syncing"; }));
  ASSERT_TRUE(press("pauseResume"));
  ASSERT_TRUE(Settled([&] { return !model->snapshot().sync.paused && text("pauseResume") == "Pause syncing"; }))
      << host->stderrTail();
}

TEST_F(LiveSyncPane, DisconnectAfterTheQuestionLeavesThePaneNotConnected) {
  ASSERT_TRUE(press("disconnect"));
  ASSERT_TRUE(Settled([&] { return shown("alertAction") != nullptr; }));
  EXPECT_TRUE(model->snapshot().sync.connected);  // nothing sent before the answer
  ASSERT_TRUE(press("alertAction"));
  ASSERT_TRUE(Settled([&] { return !model->snapshot().sync.connected; })) << host->stderrTail();
  ASSERT_TRUE(Settled([&] { return text("syncHeading") == "Sync with Corvanta" && shown("connect"); }));
  EXPECT_EQ(shown("accountCard"), nullptr);
}

TEST_F(LiveSyncPane, TheTeamsFolderNotHereYetOffersSetUp) {
  const std::string setUp = "setUp-" + std::string(kCrew);
  ASSERT_TRUE(Settled([&] { return shown(setUp) != nullptr; })) << host->stderrTail();
  EXPECT_EQ(text(setUp), QString::fromUtf8("Set up\u2026"));
  ASSERT_TRUE(press(setUp));
  ASSERT_TRUE(Settled([&] { return model->sheet() == model::PreviewSheet::teamSetup(std::string(kCrew)); }));
}

TEST_F(LiveSyncPane, OpenCorvantaOfTheTeamsOnlyViewedReachesTheBrowser) {
  ASSERT_TRUE(Settled([&] { return shown("viewOnlyTeams") != nullptr; })) << host->stderrTail();
  EXPECT_EQ(text("viewOnlyTeams"), "1 team you can only view");
  ASSERT_TRUE(press("openCorvanta"));
  ASSERT_TRUE(Settled([&] { return !opened.empty(); }));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://corvanta.com/dashboard"}));
}

}  // namespace
}  // namespace fernwick::app::appmodel
