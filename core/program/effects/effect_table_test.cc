// The dispatcher's table: the 77 effect types in the order of the
// implemented list, each at its handler; exact matching of types; and the
// implemented list of each way the core runs.
#include "core/program/effects/effect_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/apps/host/host.h"
#include "core/system/config/config.h"
#include "core/system/log/logger.h"
#include "core/system/platform/single_instance.h"
#include "core/history/versions/store.h"
#include "lib/http/server.h"

namespace fernwick::host {
namespace {

using R = std::optional<shellapi::Refusal>;

// Every type with the handler that carries it out, in table order.
constexpr std::pair<std::string_view, std::string_view> kExpected[] = {
    {"aiEdit.setCustom", "setAIEditCustom"},
    {"aiEdit.setEffort", "setAIEditEffort"},
    {"aiEdit.setModel", "setAIEditModel"},
    {"agent.unlink", "inline"},
    {"agent.unlinkAll", "inline"},
    {"app.allowAsking", "runAppEffect"},
    {"app.clearActivity", "runAppEffect"},
    {"app.locate", "runAppEffect"},
    {"app.new", "startNewApp"},
    {"app.newStop", "stopNewApp"},
    {"app.open", "runAppEffect"},
    {"app.openRecoveredChanges", "openKeptPage"},
    {"app.openSettings", "inline"},
    {"app.rename", "runAppEffect"},
    {"app.removeFolder", "runAppEffect"},
    {"app.reveal", "runAppEffect"},
    {"app.revealFile", "runAppEffect"},
    {"app.revokeAll", "runAppEffect"},
    {"app.revokePower", "runAppEffect"},
    {"app.unfollow", "runAppEffect"},
    {"app.claimFile", "runAppEffect"},
    {"app.install", "installAppEffect"},
    {"app.setAskAI", "runAppEffect"},
    {"app.setShared", "runAppEffect"},
    {"apps.setDanger", "setDangerApps"},
    {"app.stop", "runAppEffect"},
    {"app.stopService", "inline"},
    {"app.restartService", "inline"},
    {"serviceGrant.remove", "removeServiceGrant"},
    {"app.uninstall", "runAppEffect"},
    {"app.revealLog", "inline"},
    {"dashboard.open", "inline"},
    {"document.export", "inline"},
    {"document.forget", "forgetRecent"},
    {"document.open", "inline"},
    {"document.recover", "recoverDocument"},
    {"document.reveal", "inline"},
    {"document.versions", "inline"},
    {"fileTypes.makeDefault", "runFileTypeEffect"},
    {"fileTypes.setHTMLOpenWith", "runFileTypeEffect"},
    {"fileTypes.stopOpening", "runFileTypeEffect"},
    {"file.open", "inline"},
    {"folder.copyAddress", "inline"},
    {"folder.merge", "mergeFolder"},
    {"folder.relink", "relinkFolder"},
    {"folder.reveal", "inline"},
    {"folder.serve", "inline"},
    {"folder.setShared", "setFolderShared"},
    {"folder.setSynced", "setFolderSynced"},
    {"folder.setUpTeam", "setUpSyncFolder"},
    {"folder.stopServing", "inline"},
    {"folder.stopTrusting", "stopTrustingFolder"},
    {"folder.trust", "trustFromAction"},
    {"host.quit", "inline"},
    {"host.setPort", "setPort"},
    {"offline.clear", "clearOfflineCopies"},
    {"page.revoke", "inline"},
    {"prefs.set", "setPreference"},
    {"program.askAgain", "inline"},
    {"program.removeAccess", "removeProgramAccess"},
    {"program.removeAllAccess", "removeProgramAccess"},
    {"readAccess.remove", "removeReadAccess"},
    {"request.answer", "answerRequest"},
    {"request.show", "showRequest"},
    {"service.restart", "inline"},
    {"sync.connect", "connectSync"},
    {"sync.disconnect", "disconnectSync"},
    {"sync.setPaused", "setSyncPaused"},
    {"sync.revealLog", "inline"},
    {"update.check", "checkForUpdates"},
    {"update.start", "startUpdate"},
    {"update.prepared", "inline"},
    {"conflict.resolve", "resolveConflict"},
    {"folder.resolveRemoval", "resolveRemoval"},
    {"move.quitLocal", "quitLocal"},
    {"move.start", "startMove"},
    {"waiting.markSeen", "inline"},
};

constexpr std::string_view kAppTypes[] = {
    "app.open",       "app.reveal",    "app.revealFile",  "app.rename",      "app.uninstall",
    "app.locate",     "app.removeFolder", "app.revokeAll", "app.allowAsking", "app.setAskAI",
    "app.setShared",  "app.clearActivity", "app.new",      "app.newStop",     "app.revokePower",
    "app.unfollow",   "app.claimFile", "app.install",     "app.stopService", "app.restartService"};

TEST(EffectTable, EveryTypeAtItsHandlerInTheListsOrder) {
  std::span<const EffectRow> table = EffectTable();
  ASSERT_EQ(table.size(), 77u);
  ASSERT_EQ(std::size(kExpected), 77u);
  std::set<std::string_view> types;
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].type, kExpected[i].first) << i;
    EXPECT_EQ(table[i].handler, kExpected[i].second) << table[i].type;
    EXPECT_NE(table[i].run, nullptr) << table[i].type;
    types.insert(table[i].type);
  }
  EXPECT_EQ(types.size(), 77u);
}

// The rows a recording table's handler was called for.
std::vector<std::string>* recorded = nullptr;

R Record(const EffectCall& c) {
  recorded->push_back(c.e.type);
  return std::nullopt;
}

TEST(EffectTable, EachWordReachesItsOwnRowAndNoOtherWordReachesAny) {
  std::vector<EffectRow> rows;
  for (const EffectRow& r : EffectTable()) rows.push_back({r.type, r.handler, Record, r.offered});
  std::vector<std::string> seen;
  recorded = &seen;
  hoststate::Runtime rt;
  hoststate::App a;
  a.rt = &rt;
  for (const EffectRow& r : rows) {
    seen.clear();
    appcore::Effect e;
    e.type = std::string(r.type);
    EXPECT_FALSE(Dispatch(rows, EffectCall{a, base::Background(), e})) << r.type;
    EXPECT_EQ(seen, std::vector<std::string>{std::string(r.type)});
  }
  // Exact, case-sensitive words only.
  for (std::string word : {"Prefs.set", "prefs.Set", "prefs.set ", "", "fileTypes.", "app"}) {
    seen.clear();
    appcore::Effect e;
    e.type = word;
    R refused = Dispatch(rows, EffectCall{a, base::Background(), e});
    ASSERT_TRUE(refused) << word;
    EXPECT_EQ(refused->code, "not-yet") << word;
    EXPECT_TRUE(seen.empty()) << word;
  }
  recorded = nullptr;
}

std::vector<std::string> Without(std::vector<std::string> all, std::initializer_list<std::string_view> drop) {
  std::erase_if(all, [&](const std::string& t) { return std::find(drop.begin(), drop.end(), t) != drop.end(); });
  return all;
}

TEST(EffectTable, TheImplementedListOfEachWayOfRunning) {
  std::vector<std::string> all;
  for (const auto& [type, handler] : kExpected) all.emplace_back(type);
  auto is_app = [](std::string_view t) { return std::find(std::begin(kAppTypes), std::end(kAppTypes), t) != std::end(kAppTypes); };
  std::vector<std::string> no_apps = all;
  std::erase_if(no_apps, [&](const std::string& t) { return is_app(t); });

  const std::vector<std::string> no_tray = Implemented(EffectTable(), {});
  EXPECT_EQ(no_tray, Without(no_apps, {"request.answer", "document.recover", "app.openSettings", "update.prepared",
                                       "fileTypes.makeDefault", "fileTypes.setHTMLOpenWith",
                                       "fileTypes.stopOpening"}));
  // Not app types in this sense: listed always.
  for (std::string_view t : {"app.stop", "app.revealLog", "app.openRecoveredChanges", "apps.setDanger",
                             "serviceGrant.remove", "update.check"}) {
    EXPECT_NE(std::find(no_tray.begin(), no_tray.end(), t), no_tray.end()) << t;
  }

  EXPECT_EQ(Implemented(EffectTable(), {.own_tray = true}),
            Without(no_apps, {"document.recover", "app.openSettings", "update.prepared", "fileTypes.makeDefault",
                              "fileTypes.setHTMLOpenWith", "fileTypes.stopOpening"}));

  const std::vector<std::string> desktop = Implemented(EffectTable(), {.desktop_app = true, .apps_host = true});
  // The desktop app's update coordination asks its core for checks too.
  EXPECT_EQ(desktop, Without(all, {"fileTypes.makeDefault", "fileTypes.setHTMLOpenWith", "fileTypes.stopOpening"}));
  for (std::string_view t : kAppTypes) EXPECT_NE(std::find(desktop.begin(), desktop.end(), t), desktop.end()) << t;

  // Under the desktop app without an apps host: none of the twenty.
  const std::vector<std::string> hostless = Implemented(EffectTable(), {.desktop_app = true});
  for (std::string_view t : kAppTypes) EXPECT_EQ(std::find(hostless.begin(), hostless.end(), t), hostless.end()) << t;
}

TEST(EffectTable, TheRunModeOfTheHost) {
  hoststate::Runtime rt;
  hoststate::App a;
  a.rt = &rt;
  struct Case {
    bool shell, no_tray, apps;
    RunMode want;
  } cases[] = {
      {false, false, false, {.own_tray = true}},
      {false, true, false, {}},
      // Every core has an apps host now, standalone ones too.
      {false, true, true, {.apps_host = true}},
      {true, true, true, {.desktop_app = true, .apps_host = true}},
  };
  for (const Case& c : cases) {
    a.shell = c.shell;
    a.no_tray = c.no_tray;
    a.apps = c.apps ? std::make_shared<appshost::Host>() : nullptr;
    RunMode m = ModeOf(a);
    EXPECT_EQ(m.desktop_app, c.want.desktop_app);
    EXPECT_EQ(m.own_tray, c.want.own_tray);
    EXPECT_EQ(m.apps_host, c.want.apps_host);
  }
}

}  // namespace
}  // namespace fernwick::host
