#include "app/hostwire/host_action.h"

#include "app/hostwire/action_from_wire.h"
#include "lib/json/reader.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace fernwick::app::hostwire {
namespace {

using A = HostAction;
using model::Appearance;
using model::OfflineMode;
using model::OfflinePolicy;
using model::OfflineSpace;
using model::SettingsPane;

struct Row {
  HostAction action;
  std::string body;  // with the id "A1"; empty for no wire form
};

// Every case once, in declared order, with the exact body it posts.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows{
      {{A::setServed{"f1", false}}, R"({"args":{"id":"f1"},"id":"A1","type":"folder.stopServing"})"},
      {{A::setSynced{"f1", true}}, R"({"args":{"id":"f1","on":true},"id":"A1","type":"folder.setSynced"})"},
      {{A::setShared{"f1", false}}, R"({"args":{"id":"f1","on":false},"id":"A1","type":"folder.setShared"})"},
      {{A::stopTrusting{"f1", true, false}},
       R"({"args":{"confirmed":true,"id":"f1"},"id":"A1","type":"folder.stopTrusting"})"},
      {{A::mergeIntoParent{"f2"}}, R"({"args":{"id":"f2"},"id":"A1","type":"folder.merge"})"},
      {{A::setSyncPaused{true}}, R"({"args":{"paused":true},"id":"A1","type":"sync.setPaused"})"},
      {{A::setOpenAtLogin{true}}, R"({"args":{"key":"openAtLogin","value":true},"id":"A1","type":"prefs.set"})"},
      {{A::setAIEditing{false}}, R"({"args":{"key":"aiEditing","value":false},"id":"A1","type":"prefs.set"})"},
      {{A::setPageApps{true}}, R"({"args":{"key":"pageApps","value":true},"id":"A1","type":"prefs.set"})"},
      {{A::setAIReadApps{true}}, R"({"args":{"key":"aiReadApps","value":true},"id":"A1","type":"prefs.set"})"},
      {{A::setDangerApps{false}}, R"({"args":{"on":false},"id":"A1","type":"apps.setDanger"})"},
      {{A::setOfflineCopies{false}}, R"({"args":{"key":"offlineCopies","value":false},"id":"A1","type":"prefs.set"})"},
      {{A::setAgentSessions{true}}, R"({"args":{"key":"agentSessions","value":true},"id":"A1","type":"prefs.set"})"},
      {{A::unlinkAgentFile{"l1"}}, R"({"args":{"id":"l1"},"id":"A1","type":"agent.unlink"})"},
      {{A::setOfflinePolicy{OfflinePolicy{.mode = OfflineMode::full,
                                          .space = OfflineSpace::gb10,
                                          .limited = true,
                                          .images = true,
                                          .video = false,
                                          .audio = false,
                                          .limitMB = 2048}}},
       R"({"args":{"key":"offlinePolicy","value":{"audio":false,"images":true,"limitMB":2048,"limited":true,)"
       R"("mode":"full","space":"10gb","video":false}},"id":"A1","type":"prefs.set"})"},
      {{A::setAppearance{Appearance::dark}},
       R"({"args":{"key":"appearance","value":"dark"},"id":"A1","type":"prefs.set"})"},
      {{A::setYourName{"Ann <&>"}}, R"({"args":{"key":"yourName","value":"Ann <&>"},"id":"A1","type":"prefs.set"})"},
      {{A::removeProgramAccess{"p1", "d1"}},
       R"({"args":{"documentID":"d1","programID":"p1"},"id":"A1","type":"program.removeAccess"})"},
      {{A::removeAllProgramAccess{"p1"}}, R"({"args":{"programID":"p1"},"id":"A1","type":"program.removeAllAccess"})"},
      {{A::removeReadAccess{"r1"}}, R"({"args":{"id":"r1"},"id":"A1","type":"readAccess.remove"})"},
      {{A::setUpTeamFolder{"t1", "", false, false}}, R"({"args":{"id":"t1"},"id":"A1","type":"folder.setUpTeam"})"},
      {{A::resolveConflict{"c1", "a.html", "mine"}},
       R"({"args":{"id":"c1","keep":"mine","path":"a.html"},"id":"A1","type":"conflict.resolve"})"},
      {{A::resolveRemoval{"f1", "restore"}},
       R"({"args":{"choice":"restore","id":"f1"},"id":"A1","type":"folder.resolveRemoval"})"},
      {{A::setUseName{false}}, R"({"args":{"key":"useName","value":false},"id":"A1","type":"prefs.set"})"},
      {{A::setAutoUpdate{true}}, R"({"args":{"key":"autoUpdate","value":true},"id":"A1","type":"prefs.set"})"},
      {{A::trustFolder{"Site", "/home/a/Site", {"cloud"}}},
       R"({"args":{"acknowledged":["cloud"],"path":"/home/a/Site"},"id":"A1","type":"folder.trust"})"},
      {{A::serveFolder{"/home/a/Site", "site", true}},
       R"({"args":{"name":"site","path":"/home/a/Site","shared":true},"id":"A1","type":"folder.serve"})"},
      {{A::relinkFolder{"f1", "/x", {}}},
       R"({"args":{"acknowledged":[],"id":"f1","path":"/x"},"id":"A1","type":"folder.relink"})"},
      {{A::askProgramAgain{"p1", "d1"}},
       R"({"args":{"documentID":"d1","programID":"p1"},"id":"A1","type":"program.askAgain"})"},
      {{A::updatePrepared{"2.4.0"}}, R"({"args":{"version":"2.4.0"},"id":"A1","type":"update.prepared"})"},
      {{A::stopService{"a1"}}, R"({"args":{"id":"a1"},"id":"A1","type":"app.stopService"})"},
      {{A::restartHeadlessService{"a1"}}, R"({"args":{"id":"a1"},"id":"A1","type":"app.restartService"})"},
      {{A::removeServiceGrant{"g1"}}, R"({"args":{"id":"g1"},"id":"A1","type":"serviceGrant.remove"})"},
      {{A::moveFromLocal{{"m2", "m1"}}}, R"({"args":{"folderIDs":["m2","m1"]},"id":"A1","type":"move.start"})"},
      {{A::markSeen{{"w1"}}}, R"({"args":{"ids":["w1"]},"id":"A1","type":"waiting.markSeen"})"},
      {{A::openApp{"a1"}}, R"({"args":{"id":"a1"},"id":"A1","type":"app.open"})"},
      {{A::revealApp{"a1"}}, R"({"args":{"id":"a1"},"id":"A1","type":"app.reveal"})"},
      {{A::revealAppFile{"a1"}}, R"({"args":{"id":"a1"},"id":"A1","type":"app.revealFile"})"},
      {{A::renameApp{"a1", "Timer"}}, R"({"args":{"id":"a1","name":"Timer"},"id":"A1","type":"app.rename"})"},
      {{A::uninstallApp{"a1"}}, R"({"args":{"id":"a1"},"id":"A1","type":"app.uninstall"})"},
      {{A::locateApp{"a1", "/t.html"}}, R"({"args":{"id":"a1","path":"/t.html"},"id":"A1","type":"app.locate"})"},
      {{A::removeFolder{"a1", "s1"}}, R"({"args":{"id":"a1","root":"s1"},"id":"A1","type":"app.removeFolder"})"},
      {{A::setAskAI{"a1", true}}, R"({"args":{"id":"a1","on":true},"id":"A1","type":"app.setAskAI"})"},
      {{A::setAppShared{"a1", false}}, R"({"args":{"id":"a1","on":false},"id":"A1","type":"app.setShared"})"},
      {{A::allowAsking{"a1", "files"}}, R"({"args":{"id":"a1","power":"files"},"id":"A1","type":"app.allowAsking"})"},
      {{A::revokeAll{"a1"}}, R"({"args":{"id":"a1"},"id":"A1","type":"app.revokeAll"})"},
      {{A::revokePower{"a1", "files"}}, R"({"args":{"id":"a1","key":"files"},"id":"A1","type":"app.revokePower"})"},
      {{A::unfollow{"a1"}}, R"({"args":{"id":"a1"},"id":"A1","type":"app.unfollow"})"},
      {{A::claimFile{"a1"}}, R"({"args":{"id":"a1"},"id":"A1","type":"app.claimFile"})"},
      {{A::clearActivity{"a1"}}, R"({"args":{"id":"a1"},"id":"A1","type":"app.clearActivity"})"},
      {{A::stopRun{"a1", "u1"}}, R"({"args":{"id":"a1","run":"u1"},"id":"A1","type":"app.stop"})"},
      {{A::revokePage{"g1"}}, R"({"args":{"id":"g1"},"id":"A1","type":"page.revoke"})"},
      {{A::newApp{"a timer", ""}}, R"({"args":{"folder":"","prompt":"a timer"},"id":"A1","type":"app.new"})"},
      {{A::installApp{"/t.html"}}, R"({"args":{"path":"/t.html"},"id":"A1","type":"app.install"})"},
      {{A::openDocument{"d1"}}, R"({"args":{"id":"d1"},"id":"A1","type":"document.open"})"},
      {{A::revealDocument{"d1"}}, R"({"args":{"id":"d1"},"id":"A1","type":"document.reveal"})"},
      {{A::forgetDocument{"d1"}}, R"({"args":{"id":"d1"},"id":"A1","type":"document.forget"})"},
      {{A::exportDocument{"d1"}}, R"({"args":{"id":"d1"},"id":"A1","type":"document.export"})"},
      {{A::recoverDocument{"d1", "/b.html"}},
       R"({"args":{"destination":"/b.html","id":"d1"},"id":"A1","type":"document.recover"})"},
      {{A::openVersions{"d1"}}, R"({"args":{"id":"d1"},"id":"A1","type":"document.versions"})"},
      {{A::openFile{"/a.html"}}, R"({"args":{"path":"/a.html"},"id":"A1","type":"file.open"})"},
      {{A::openDashboard{""}}, R"({"id":"A1","type":"dashboard.open"})"},
      {{A::openSettings{SettingsPane::aiEditing}}, R"({"args":{"pane":"ai"},"id":"A1","type":"app.openSettings"})"},
      {{A::revealFolder{"f1"}}, R"({"args":{"id":"f1"},"id":"A1","type":"folder.reveal"})"},
      {{A::copyAddress{"f1"}}, R"({"args":{"id":"f1"},"id":"A1","type":"folder.copyAddress"})"},
      {{A::answer{"q1", 3, "allow-document", "", ""}},
       R"({"args":{"answer":"allow-document","id":"q1","revision":3},"id":"A1","type":"request.answer"})"},
      {{A::showRequest{"q1"}}, R"({"args":{"id":"q1"},"id":"A1","type":"request.show"})"},
      {{A::connect{"ann", "k-123"}}, R"({"args":{"key":"k-123","username":"ann"},"id":"A1","type":"sync.connect"})"},
      {{A::setPort{4800, true}}, R"({"args":{"confirmed":true,"port":4800},"id":"A1","type":"host.setPort"})"},
      {{A::setAIEditTool{"codex"}}, R"({"args":{"key":"aiEditTool","value":"codex"},"id":"A1","type":"prefs.set"})"},
      {{A::setAIEditModel{"claude", "opus"}},
       R"({"args":{"model":"opus","tool":"claude"},"id":"A1","type":"aiEdit.setModel"})"},
      {{A::setAIEditEffort{"claude", "high"}},
       R"({"args":{"effort":"high","tool":"claude"},"id":"A1","type":"aiEdit.setEffort"})"},
      {{A::setAIEditCustom{"my-agent --edit"}},
       R"({"args":{"command":"my-agent --edit"},"id":"A1","type":"aiEdit.setCustom"})"},
      {{A::setHTMLOpenWith{true}}, R"({"args":{"on":true},"id":"A1","type":"fileTypes.setHTMLOpenWith"})"},
      {{A::quit{false}}, R"({"id":"A1","type":"host.quit"})"},
      {{A::dismissProgramsRetiredNotice{}},
       R"({"args":{"key":"programsRetiredNotice","value":true},"id":"A1","type":"prefs.set"})"},
      {{A::unlinkAllAgentFiles{}}, R"({"id":"A1","type":"agent.unlinkAll"})"},
      {{A::clearOfflineCopies{}}, R"({"id":"A1","type":"offline.clear"})"},
      {{A::connectSample{}}, ""},
      {{A::disconnect{}}, R"({"id":"A1","type":"sync.disconnect"})"},
      {{A::startUpdate{}}, R"({"id":"A1","type":"update.start"})"},
      {{A::finishUpdate{}}, ""},
      {{A::restartHost{}}, ""},
      {{A::restartService{}}, R"({"id":"A1","type":"service.restart"})"},
      {{A::quitLocal{}}, R"({"id":"A1","type":"move.quitLocal"})"},
      {{A::stopNewApp{}}, R"({"id":"A1","type":"app.newStop"})"},
      {{A::openRecoveredChanges{}}, R"({"id":"A1","type":"app.openRecoveredChanges"})"},
      {{A::revealSyncLog{}}, R"({"id":"A1","type":"sync.revealLog"})"},
      {{A::revealLog{}}, R"({"id":"A1","type":"app.revealLog"})"},
      {{A::checkForUpdates{}}, R"({"id":"A1","type":"update.check"})"},
      {{A::makeDefaultFileType{}}, R"({"id":"A1","type":"fileTypes.makeDefault"})"},
      {{A::stopOpeningFiles{}}, R"({"id":"A1","type":"fileTypes.stopOpening"})"},
  };
  return rows;
}

TEST(HostActionWire, EveryCaseToExactBytes) {
  const std::vector<Row>& rows = Rows();
  ASSERT_EQ(rows.size(), std::variant_size_v<HostAction::Case>);
  ASSERT_EQ(rows.size(), 92u);
  int without = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    ASSERT_EQ(row.action.tag(), i) << "row " << i << " is out of the declared order";
    std::optional<WireActionRequest> request = wire(row.action);
    if (row.body.empty()) {
      EXPECT_FALSE(request) << "row " << i;
      ++without;
      continue;
    }
    ASSERT_TRUE(request) << "row " << i;
    auto bytes = body("A1", *request);
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(*bytes, row.body) << "row " << i;
  }
  EXPECT_EQ(without, 3);
}

// Every case copied, moved, copy-assigned and move-assigned over an action of
// another case keeps its case and its payload: the tables that make them are
// split between the early and the late cases.
TEST(HostActionValue, EveryCaseCopiesAndMovesWhole) {
  const std::vector<Row>& rows = Rows();
  for (size_t i = 0; i < rows.size(); ++i) {
    const HostAction& original = rows[i].action;
    const HostAction& other = rows[(i + 1) % rows.size()].action;
    HostAction copy(original);
    EXPECT_EQ(copy.tag(), i);
    EXPECT_EQ(copy, original) << "row " << i;
    HostAction moved(std::move(copy));
    EXPECT_EQ(moved.tag(), i);
    EXPECT_EQ(moved, original) << "row " << i;
    HostAction assigned(other);
    assigned = original;
    EXPECT_EQ(assigned, original) << "row " << i;
    HostAction moveAssigned(other);
    moveAssigned = std::move(moved);
    EXPECT_EQ(moveAssigned, original) << "row " << i;
    EXPECT_EQ(wire(moveAssigned), wire(original)) << "row " << i;
  }
}

TEST(HostActionWire, SwitchesTravelOnlyWhenOnAndTextsOnlyWhenThere) {
  auto bytes = [](const HostAction& a) { return *body("A1", *wire(a)); };
  EXPECT_EQ(bytes({A::setServed{"f1", true}}), R"({"args":{"id":"f1"},"id":"A1","type":"folder.serve"})");
  EXPECT_EQ(bytes({A::stopTrusting{"f1", false, false}}),
            R"({"args":{"id":"f1"},"id":"A1","type":"folder.stopTrusting"})");
  EXPECT_EQ(bytes({A::stopTrusting{"f1", true, true}}),
            R"({"args":{"confirmed":true,"force":true,"id":"f1"},"id":"A1","type":"folder.stopTrusting"})");
  EXPECT_EQ(bytes({A::setUpTeamFolder{"t1", "/x", true, true}}),
            R"({"args":{"confirmed":true,"existing":true,"id":"t1","path":"/x"},"id":"A1","type":"folder.setUpTeam"})");
  EXPECT_EQ(bytes({A::serveFolder{"/x", "x", false}}),
            R"({"args":{"name":"x","path":"/x"},"id":"A1","type":"folder.serve"})");
  EXPECT_EQ(bytes({A::setPort{4800, false}}), R"({"args":{"port":4800},"id":"A1","type":"host.setPort"})");
  EXPECT_EQ(bytes({A::quit{true}}), R"({"args":{"force":true},"id":"A1","type":"host.quit"})");
  EXPECT_EQ(bytes({A::openDashboard{"folders/f1"}}),
            R"({"args":{"route":"folders/f1"},"id":"A1","type":"dashboard.open"})");
  EXPECT_EQ(bytes({A::openSettings{}}), R"({"id":"A1","type":"app.openSettings"})");
  EXPECT_EQ(bytes({A::newApp{"x", std::nullopt}}), R"({"args":{"prompt":"x"},"id":"A1","type":"app.new"})");
  EXPECT_EQ(
      bytes({A::answer{"q1", 3, "allow", "/p", "typed"}}),
      R"({"args":{"answer":"allow","id":"q1","path":"/p","revision":3,"text":"typed"},"id":"A1","type":"request.answer"})");
  for (SettingsPane p : model::AllCases<SettingsPane>()) {
    auto r = wire({A::openSettings{p}});
    EXPECT_EQ(r->args.at("pane"), WireValue::string(std::string(model::RawValue(p))));
  }
}

TEST(HostActionWire, EqualActionsWithEqualIdsGiveEqualBytes) {
  HostAction a{A::trustFolder{"Site", "/a", {"x", "y"}}};
  HostAction b{A::trustFolder{"Other name", "/a", {"x", "y"}}};
  EXPECT_NE(a, b);
  EXPECT_EQ(wire(a), wire(b));  // the name is not sent
  EXPECT_EQ(*body("id-1", *wire(a)), *body("id-1", *wire(b)));
  EXPECT_NE(*body("id-1", *wire(a)), *body("id-2", *wire(a)));
  EXPECT_EQ(*body("quote\"d", WireActionRequest{"t", {}}), R"({"id":"quote\"d","type":"t"})");
}

// Every request wire() makes, read back from its own body as a screen would
// write it, makes an action that sends the same bytes.
TEST(ActionFromWire, EveryRequestReadBackSendsTheSameBytes) {
  for (const Row& row : Rows()) {
    if (row.body.empty()) continue;
    auto parsed = json::Read(row.body);
    ASSERT_TRUE(parsed) << row.body;
    const json::Value* args = parsed->object().Find("args");
    const json::Object none;
    auto action = actionFromWire(parsed->object().Find("type")->string(), args ? args->object() : none);
    ASSERT_TRUE(action) << row.body << ": " << action.error().message();
    EXPECT_EQ(*body("A1", *wire(*action)), row.body);
  }
  // Serving by id and by path share the type.
  auto byId = actionFromWire("folder.serve", json::Object{{"id", "f1"}});
  EXPECT_EQ(*byId, (HostAction{A::setServed{"f1", true}}));
}

TEST(ActionFromWire, RefusesWhatNoRequestHolds) {
  struct Case {
    const char* type;
    const char* args;
    const char* error;
  };
  const Case cases[] = {
      {"folder.nope", "{}", "hostwire: no action of the type \"folder.nope\""},
      {"folder.merge", "{}", "hostwire: folder.merge: the argument \"id\" is missing"},
      {"folder.merge", R"({"id":7})", "hostwire: folder.merge: the argument \"id\" is not a text"},
      {"folder.merge", R"({"id":"f","idd":"g"})", "hostwire: folder.merge: the argument \"idd\" is not one this action takes"},
      {"folder.setSynced", R"({"id":"f","on":"yes"})", "hostwire: folder.setSynced: the argument \"on\" is not true or false"},
      {"host.setPort", R"({"port":80.5})", "hostwire: host.setPort: the argument \"port\" is not a whole number"},
      {"move.start", R"({"folderIDs":["a",2]})", "hostwire: move.start: the argument \"folderIDs\" is not a list of texts"},
      {"prefs.set", R"({"key":"colour","value":"dark"})", "hostwire: prefs.set: the argument \"key\" names no preference: \"colour\""},
      {"prefs.set", R"({"key":"appearance","value":"purple"})", "hostwire: prefs.set: the argument \"value\" has no case \"purple\""},
      {"prefs.set", R"({"key":"programsRetiredNotice","value":false})", "hostwire: prefs.set: the argument \"value\" can only be true"},
      {"app.openSettings", R"({"pane":"aiEditing"})", "hostwire: app.openSettings: the argument \"pane\" has no case \"aiEditing\""},
  };
  for (const Case& c : cases) {
    auto args = json::Read(c.args);
    ASSERT_TRUE(args) << c.args;
    auto action = actionFromWire(c.type, args->object());
    ASSERT_FALSE(action) << c.type << " " << c.args;
    EXPECT_EQ(action.error().message(), c.error);
  }
}

}  // namespace
}  // namespace fernwick::app::hostwire
