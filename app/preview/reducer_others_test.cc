#include <gtest/gtest.h>

#include <set>

#include "app/hostwire/case_name.h"
#include "app/preview/sample_reducer.h"
#include "app/sample/sample_data.h"

namespace fernwick::app::preview {
namespace {

namespace Sample = sample::SampleData;
using Act = hostwire::HostAction;
using model::HostSnapshot;
using model::InstalledApp;
using SampleReducer::apply;

// Every case with the action type the reducer's table names for it, and the
// key of the "prefs.set" ones.
struct WireCase {
  Act action;
  std::optional<std::string> type;
  std::string key = "";
};

std::vector<WireCase> WireTable() {
  using O = std::optional<std::string>;
  return {
      {Act{Act::setServed{"f", true}}, "folder.serve"},
      {Act{Act::setSynced{}}, "folder.setSynced"},
      {Act{Act::setShared{}}, "folder.setShared"},
      {Act{Act::stopTrusting{}}, "folder.stopTrusting"},
      {Act{Act::mergeIntoParent{}}, "folder.merge"},
      {Act{Act::setSyncPaused{}}, "sync.setPaused"},
      {Act{Act::setOpenAtLogin{}}, "prefs.set", "openAtLogin"},
      {Act{Act::setAIEditing{}}, "prefs.set", "aiEditing"},
      {Act{Act::setPageApps{}}, "prefs.set", "pageApps"},
      {Act{Act::setAIReadApps{}}, "prefs.set", "aiReadApps"},
      {Act{Act::setDangerApps{}}, "apps.setDanger"},
      {Act{Act::setOfflineCopies{}}, "prefs.set", "offlineCopies"},
      {Act{Act::setAgentSessions{}}, "prefs.set", "agentSessions"},
      {Act{Act::unlinkAgentFile{}}, "agent.unlink"},
      {Act{Act::setOfflinePolicy{}}, "prefs.set", "offlinePolicy"},
      {Act{Act::setAppearance{}}, "prefs.set", "appearance"},
      {Act{Act::setYourName{}}, "prefs.set", "yourName"},
      {Act{Act::removeProgramAccess{}}, "program.removeAccess"},
      {Act{Act::removeAllProgramAccess{}}, "program.removeAllAccess"},
      {Act{Act::removeReadAccess{}}, "readAccess.remove"},
      {Act{Act::setUpTeamFolder{}}, "folder.setUpTeam"},
      {Act{Act::resolveConflict{}}, "conflict.resolve"},
      {Act{Act::resolveRemoval{}}, "folder.resolveRemoval"},
      {Act{Act::setUseName{}}, "prefs.set", "useName"},
      {Act{Act::setAutoUpdate{}}, "prefs.set", "autoUpdate"},
      {Act{Act::trustFolder{}}, "folder.trust"},
      {Act{Act::serveFolder{}}, "folder.serve"},
      {Act{Act::relinkFolder{}}, "folder.relink"},
      {Act{Act::askProgramAgain{}}, "program.askAgain"},
      {Act{Act::updatePrepared{}}, "update.prepared"},
      {Act{Act::stopService{}}, "app.stopService"},
      {Act{Act::restartHeadlessService{}}, "app.restartService"},
      {Act{Act::removeServiceGrant{}}, "serviceGrant.remove"},
      {Act{Act::moveFromLocal{}}, "move.start"},
      {Act{Act::markSeen{}}, "waiting.markSeen"},
      {Act{Act::openApp{}}, "app.open"},
      {Act{Act::revealApp{}}, "app.reveal"},
      {Act{Act::revealAppFile{}}, "app.revealFile"},
      {Act{Act::renameApp{}}, "app.rename"},
      {Act{Act::uninstallApp{}}, "app.uninstall"},
      {Act{Act::locateApp{}}, "app.locate"},
      {Act{Act::removeFolder{}}, "app.removeFolder"},
      {Act{Act::setAskAI{}}, "app.setAskAI"},
      {Act{Act::setAppShared{}}, "app.setShared"},
      {Act{Act::allowAsking{}}, "app.allowAsking"},
      {Act{Act::revokeAll{}}, "app.revokeAll"},
      {Act{Act::revokePower{}}, "app.revokePower"},
      {Act{Act::unfollow{}}, "app.unfollow"},
      {Act{Act::claimFile{}}, "app.claimFile"},
      {Act{Act::clearActivity{}}, "app.clearActivity"},
      {Act{Act::stopRun{}}, "app.stop"},
      {Act{Act::revokePage{}}, "page.revoke"},
      {Act{Act::newApp{}}, "app.new"},
      {Act{Act::installApp{}}, "app.install"},
      {Act{Act::openDocument{}}, "document.open"},
      {Act{Act::revealDocument{}}, "document.reveal"},
      {Act{Act::forgetDocument{}}, "document.forget"},
      {Act{Act::exportDocument{}}, "document.export"},
      {Act{Act::recoverDocument{}}, "document.recover"},
      {Act{Act::openVersions{}}, "document.versions"},
      {Act{Act::openFile{}}, "file.open"},
      {Act{Act::openDashboard{}}, "dashboard.open"},
      {Act{Act::openSettings{}}, "app.openSettings"},
      {Act{Act::revealFolder{}}, "folder.reveal"},
      {Act{Act::copyAddress{}}, "folder.copyAddress"},
      {Act{Act::answer{}}, "request.answer"},
      {Act{Act::showRequest{}}, "request.show"},
      {Act{Act::connect{}}, "sync.connect"},
      {Act{Act::setPort{}}, "host.setPort"},
      {Act{Act::setAIEditTool{}}, "prefs.set", "aiEditTool"},
      {Act{Act::setAIEditModel{}}, "aiEdit.setModel"},
      {Act{Act::setAIEditEffort{}}, "aiEdit.setEffort"},
      {Act{Act::setAIEditCustom{}}, "aiEdit.setCustom"},
      {Act{Act::setHTMLOpenWith{}}, "fileTypes.setHTMLOpenWith"},
      {Act{Act::quit{}}, "host.quit"},
      {Act{Act::dismissProgramsRetiredNotice{}}, "prefs.set", "programsRetiredNotice"},
      {Act{Act::unlinkAllAgentFiles{}}, "agent.unlinkAll"},
      {Act{Act::clearOfflineCopies{}}, "offline.clear"},
      {Act{Act::connectSample{}}, O{}},
      {Act{Act::disconnect{}}, "sync.disconnect"},
      {Act{Act::startUpdate{}}, "update.start"},
      {Act{Act::finishUpdate{}}, O{}},
      {Act{Act::restartHost{}}, O{}},
      {Act{Act::restartService{}}, "service.restart"},
      {Act{Act::quitLocal{}}, "move.quitLocal"},
      {Act{Act::stopNewApp{}}, "app.newStop"},
      {Act{Act::openRecoveredChanges{}}, "app.openRecoveredChanges"},
      {Act{Act::revealSyncLog{}}, "sync.revealLog"},
      {Act{Act::revealLog{}}, "app.revealLog"},
      {Act{Act::checkForUpdates{}}, "update.check"},
      {Act{Act::makeDefaultFileType{}}, "fileTypes.makeDefault"},
      {Act{Act::stopOpeningFiles{}}, "fileTypes.stopOpening"},
  };
}

TEST(SampleReducer, EveryCasesWireTypeIsTheClientsOwn) {
  const std::vector<WireCase> table = WireTable();
  std::set<size_t> tags;
  for (const WireCase& c : table) {
    SCOPED_TRACE(std::string(hostwire::caseName(c.action)));
    tags.insert(c.action.tag());
    EXPECT_EQ(SampleReducer::wireType(c.action), c.type);
    const std::optional<hostwire::WireActionRequest> wire = hostwire::wire(c.action);
    if (!c.key.empty()) {
      ASSERT_TRUE(wire);
      EXPECT_EQ(wire->args.at("key"), hostwire::WireValue::string(c.key));
    }
  }
  EXPECT_EQ(tags.size(), std::variant_size_v<Act::Case>);
  EXPECT_EQ(table.size(), 92u);
  EXPECT_EQ(SampleReducer::wireType(Act{Act::setServed{"f", false}}), "folder.stopServing");
}

HostSnapshot Rich() {
  HostSnapshot s = Sample::snapshot(model::Persona::syncedWithTeams);
  s.installedApps = Sample::servedFolder().installedApps;
  s.installedApps[0].kept = {{.root = "r1"}, {.root = "r2"}, {.root = "r1"}};
  s.installedApps[0].fullAccess = "commands";
  s.installedApps[0].shared = model::FolderShared{.service = "Dropbox", .on = false};
  s.runningNow = {{.id = "run-1", .appID = "focus-timer"}, {.id = "run-2", .appID = "daily-journal"},
                  {.id = "run-3", .appID = "focus-timer"}};
  s.pageGrants = {{.id = "g"}};
  s.serviceGrants = {{.id = "sg"}};
  s.readAccess = {{.id = "ra"}};
  s.linkedFiles = {{.id = "l1"}, {.id = "l2"}};
  s.deniedDocuments = {"doc-a", "doc-b"};
  s.update.ready = "2.1.0";
  s.hostStopped = true;
  s.programsRetiredNotice = true;
  return s;
}

TEST(SampleReducer, ActionsOutsideTheSnapshotChangeNothing) {
  const HostSnapshot s = Rich();
  const Act unchanged[] = {
      Act{Act::resolveConflict{"design-team", "p", "mine"}},
      Act{Act::resolveRemoval{"notes", "keep"}},
      Act{Act::updatePrepared{"2.1.0"}},
      Act{Act::openApp{"focus-timer"}},
      Act{Act::revealApp{"focus-timer"}},
      Act{Act::revealAppFile{"focus-timer"}},
      Act{Act::newApp{"a timer", "notes"}},
      Act{Act::installApp{"~/x.html"}},
      Act{Act::openDocument{"todo"}},
      Act{Act::revealDocument{"todo"}},
      Act{Act::exportDocument{"todo"}},
      Act{Act::recoverDocument{"todo", "~/Desktop"}},
      Act{Act::openVersions{"todo"}},
      Act{Act::openFile{"~/x.html"}},
      Act{Act::openDashboard{"/"}},
      Act{Act::openSettings{model::SettingsPane::sync}},
      Act{Act::revealFolder{"notes"}},
      Act{Act::copyAddress{"prototypes"}},
      Act{Act::showRequest{"req-todo"}},
      Act{Act::setPort{4545, true}},
      Act{Act::setHTMLOpenWith{true}},
      Act{Act::quit{true}},
      Act{Act::restartService{}},
      Act{Act::stopNewApp{}},
      Act{Act::openRecoveredChanges{}},
      Act{Act::revealSyncLog{}},
      Act{Act::revealLog{}},
      Act{Act::checkForUpdates{}},
      Act{Act::makeDefaultFileType{}},
      Act{Act::stopOpeningFiles{}},
      // Ids that nothing has.
      Act{Act::renameApp{"nope", "x"}},
      Act{Act::uninstallApp{"nope"}},
      Act{Act::stopService{"nope"}},
      Act{Act::removeProgramAccess{"nope", "index.html"}},
      Act{Act::setAIEditModel{"nope", "m"}},
      Act{Act::forgetDocument{"nope"}},
      Act{Act::setServed{"nope", true}},
      Act{Act::relinkFolder{"nope", "~/x"}},
      Act{Act::answer{"nope", 0, "allow"}},
      Act{Act::setAppShared{"daily-journal", true}},  // no sharing record
  };
  EXPECT_EQ(std::size(unchanged), 40u);
  for (const Act& a : unchanged) EXPECT_EQ(apply(a, s), s) << hostwire::caseName(a);
}

TEST(SampleReducer, AppsAndServices) {
  const HostSnapshot s = Rich();
  auto app = [](const HostSnapshot& x) { return x.installedApps[0]; };
  EXPECT_EQ(app(apply(Act{Act::renameApp{"focus-timer", "Timer"}}, s)).name, "Timer");
  EXPECT_EQ(app(apply(Act{Act::removeFolder{"focus-timer", "r1"}}, s)).kept.size(), 1u);
  EXPECT_TRUE(app(apply(Act{Act::revokeAll{"focus-timer"}}, s)).kept.empty());
  EXPECT_FALSE(app(apply(Act{Act::revokePower{"focus-timer", "unused"}}, s)).fullAccess);
  EXPECT_TRUE(app(apply(Act{Act::setAppShared{"focus-timer", true}}, s)).shared->on);

  HostSnapshot never = apply(Act{Act::setAskAI{"focus-timer", false}}, s);
  never = apply(Act{Act::setAskAI{"focus-timer", false}}, never);
  EXPECT_EQ(app(never).never, std::vector<std::string>{"ai"});
  never.installedApps[0].never = {"ai", "files", "ai"};
  EXPECT_EQ(app(apply(Act{Act::setAskAI{"focus-timer", true}}, never)).never, std::vector<std::string>{"files"});
  EXPECT_EQ(app(apply(Act{Act::allowAsking{"focus-timer", "files"}}, never)).never,
            (std::vector<std::string>{"ai", "ai"}));

  const InstalledApp claimed = app(apply(Act{Act::claimFile{"focus-timer"}}, s));
  EXPECT_EQ(claimed.claimable, false);
  EXPECT_EQ(claimed.owner, "yours");
  EXPECT_EQ(claimed.origin, "mine");
  const InstalledApp located = apply(Act{Act::locateApp{"daily-journal", "~/j.fernwick"}}, s).installedApps[1];
  EXPECT_FALSE(located.missing);
  EXPECT_EQ(located.path, "~/j.fernwick");

  // Stopping the service ends its runs; uninstalling leaves them.
  const HostSnapshot stopped = apply(Act{Act::stopService{"focus-timer"}}, s);
  EXPECT_EQ(app(stopped).serviceStatus, "stopped");
  ASSERT_EQ(stopped.runningNow.size(), 1u);
  EXPECT_EQ(stopped.runningNow[0].id, "run-2");
  const HostSnapshot uninstalled = apply(Act{Act::uninstallApp{"focus-timer"}}, s);
  EXPECT_EQ(uninstalled.installedApps.size(), 1u);
  EXPECT_EQ(uninstalled.runningNow, s.runningNow);
  EXPECT_EQ(apply(Act{Act::stopRun{"no-such-app", "run-3"}}, s).runningNow.size(), 2u);

  HostSnapshot failed = s;
  failed.installedApps[0].serviceError = "crashed";
  const InstalledApp restarted = app(apply(Act{Act::restartHeadlessService{"focus-timer"}}, failed));
  EXPECT_EQ(restarted.serviceStatus, "running");
  EXPECT_FALSE(restarted.serviceError);

  EXPECT_TRUE(apply(Act{Act::revokePage{"g"}}, s).pageGrants.empty());
  EXPECT_TRUE(apply(Act{Act::removeServiceGrant{"sg"}}, s).serviceGrants.empty());
  EXPECT_TRUE(apply(Act{Act::removeReadAccess{"ra"}}, s).readAccess.empty());
  EXPECT_EQ(apply(Act{Act::unlinkAgentFile{"l1"}}, s).linkedFiles.size(), 1u);
  EXPECT_TRUE(apply(Act{Act::unlinkAllAgentFiles{}}, s).linkedFiles.empty());
}

TEST(SampleReducer, ProgramsAndRequests) {
  const HostSnapshot s = Rich();
  // search-sh allows notes.fernwick.
  HostSnapshot x = apply(Act{Act::removeProgramAccess{"search-sh", "notes.fernwick"}}, s);
  x = apply(Act{Act::removeProgramAccess{"search-sh", "notes.fernwick"}}, x);
  EXPECT_TRUE(x.programs[1].allowedDocuments.empty());
  EXPECT_EQ(x.programs[1].removedDocuments, std::vector<std::string>{"notes.fernwick"});
  x = apply(Act{Act::askProgramAgain{"search-sh", "notes.fernwick"}}, x);
  x = apply(Act{Act::askProgramAgain{"search-sh", "notes.fernwick"}}, x);
  EXPECT_EQ(x.programs[1].allowedDocuments, std::vector<std::string>{"notes.fernwick"});
  EXPECT_TRUE(x.programs[1].removedDocuments.empty());

  HostSnapshot all = s;
  all.programs[1].allowedDocuments = {"a", "b"};
  all.programs[1].removedDocuments = {"b"};
  all.programs[1].allTrustedFolders = true;
  all = apply(Act{Act::removeAllProgramAccess{"search-sh"}}, all);
  EXPECT_TRUE(all.programs[1].allowedDocuments.empty());
  EXPECT_EQ(all.programs[1].removedDocuments, (std::vector<std::string>{"b", "a"}));
  EXPECT_FALSE(all.programs[1].allTrustedFolders);

  EXPECT_EQ(apply(Act{Act::askProgramAgain{"document-trust", "doc-a"}}, s).deniedDocuments,
            std::vector<std::string>{"doc-b"});

  // req-todo asks for todo-search to run for todo.fernwick (revision 0).
  struct Case {
    std::string answer;
    bool allowed;
  } cases[] = {{"allow", true}, {"allow-always", true}, {"deny", false}, {"deny-document", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    const HostSnapshot after = apply(Act{Act::answer{"req-todo", 0, c.answer, "", ""}}, s);
    EXPECT_TRUE(after.requests.empty());
    EXPECT_EQ(after.waiting.size(), 2u);  // the conflicts stay
    EXPECT_EQ(after.programs[0].allowedDocuments.size(), c.allowed ? 1u : 0u);
  }
  EXPECT_EQ(apply(Act{Act::answer{"req-todo", 1, "allow", "", ""}}, s), s);  // stale revision

  const HostSnapshot seen = apply(Act{Act::markSeen{{"w-req-todo", "nope"}}}, s);
  EXPECT_TRUE(seen.waiting[2].seen);
  EXPECT_FALSE(seen.waiting[0].seen);
  EXPECT_EQ(apply(Act{Act::forgetDocument{"pricing"}}, s).documents.size(), 2u);
}

TEST(SampleReducer, AIToolsSettingsAndUpdates) {
  const HostSnapshot s = Rich();
  auto tool = [](const HostSnapshot& x, size_t i) { return x.preferences.aiEditTools[i]; };
  // agy's effort "high" is offered for every model; claude's own list has it.
  EXPECT_EQ(tool(apply(Act{Act::setAIEditModel{"agy", "gemini-4-argon"}}, s), 2).effort, "high");
  HostSnapshot xhigh = apply(Act{Act::setAIEditEffort{"agy", "xhigh"}}, s);
  EXPECT_EQ(tool(xhigh, 2).effort, "xhigh");
  EXPECT_EQ(tool(apply(Act{Act::setAIEditModel{"agy", "gemini-4-neon"}}, xhigh), 2).effort, "xhigh");
  const model::AIEditTool cleared = tool(apply(Act{Act::setAIEditModel{"agy", "gemini-4-argon"}}, xhigh), 2);
  EXPECT_EQ(cleared.model, "gemini-4-argon");
  EXPECT_EQ(cleared.effort, "");
  EXPECT_EQ(tool(apply(Act{Act::setAIEditModel{"custom", "x"}}, s), 3).effort, "");
  EXPECT_EQ(tool(apply(Act{Act::setAIEditCustom{"my-agent --go"}}, s), 3).command, "my-agent --go");
  HostSnapshot noCustom = s;
  noCustom.preferences.aiEditTools.pop_back();
  EXPECT_EQ(apply(Act{Act::setAIEditCustom{"x"}}, noCustom), noCustom);
  EXPECT_EQ(apply(Act{Act::setAIEditTool{"codex"}}, s).preferences.aiEditTool, "codex");

  EXPECT_FALSE(apply(Act{Act::setOpenAtLogin{false}}, s).preferences.openAtLogin);
  EXPECT_FALSE(apply(Act{Act::setAIEditing{false}}, s).preferences.aiEditing);
  EXPECT_FALSE(apply(Act{Act::setPageApps{false}}, s).preferences.pageApps);
  EXPECT_TRUE(apply(Act{Act::setAIReadApps{true}}, s).preferences.aiReadApps);
  EXPECT_TRUE(apply(Act{Act::setDangerApps{true}}, s).preferences.dangerApps);
  EXPECT_FALSE(apply(Act{Act::setAgentSessions{false}}, s).preferences.agentSessions);
  EXPECT_EQ(apply(Act{Act::setAppearance{model::Appearance::dark}}, s).preferences.appearance, model::Appearance::dark);
  EXPECT_EQ(apply(Act{Act::setYourName{"Bo"}}, s).preferences.yourName, "Bo");
  EXPECT_FALSE(apply(Act{Act::setUseName{false}}, s).preferences.useName);
  EXPECT_FALSE(apply(Act{Act::setAutoUpdate{false}}, s).update.automatic);
  EXPECT_FALSE(apply(Act{Act::dismissProgramsRetiredNotice{}}, s).programsRetiredNotice);
  model::OfflinePolicy full{.mode = model::OfflineMode::full, .limitMB = 900};
  EXPECT_EQ(apply(Act{Act::setOfflinePolicy{full}}, s).preferences.offlinePolicy, full);
  EXPECT_TRUE(apply(Act{Act::setOpenAtLogin{false}}, s).preferences.openAtLoginChosen);  // never changed

  const model::OfflineState empty{.available = true, .bytes = 0, .files = 0};
  const HostSnapshot off = apply(Act{Act::setOfflineCopies{false}}, s);
  EXPECT_FALSE(off.preferences.offlineCopies);
  EXPECT_EQ(off.offline, empty);
  HostSnapshot on = apply(Act{Act::setOfflineCopies{true}}, s);
  EXPECT_EQ(on.offline, s.offline);
  EXPECT_EQ(apply(Act{Act::clearOfflineCopies{}}, s).offline, empty);

  // finishUpdate before startUpdate changes nothing; after it, the ready
  // version becomes the current one.
  EXPECT_EQ(apply(Act{Act::finishUpdate{}}, s), s);
  const HostSnapshot starting = apply(Act{Act::startUpdate{}}, s);
  EXPECT_TRUE(starting.update.finishing);
  const HostSnapshot finished = apply(Act{Act::finishUpdate{}}, starting);
  EXPECT_EQ(finished.update.current, "2.1.0");
  EXPECT_FALSE(finished.update.ready);
  EXPECT_FALSE(finished.update.finishing);
  EXPECT_EQ(apply(Act{Act::startUpdate{}}, Sample::common()), Sample::common());
  EXPECT_FALSE(apply(Act{Act::restartHost{}}, s).hostStopped);
}

}  // namespace
}  // namespace fernwick::app::preview
