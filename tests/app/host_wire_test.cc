// The desktop app's host link against the running core: every action's
// wire form is one the core reads (its types are the keys of the core's
// permission map, and the core's check reads every body's arguments), and
// the core's live snapshots and answers adapt into the app's HostSnapshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <variant>

#include "app/hostwire/display_text.h"
#include "app/hostwire/host_action.h"
#include "app/hostwire/outcome.h"
#include "app/hostwire/snapshot_adapter.h"
#include "app/records/host_wire_coding.h"
#include "app/records/snapshot.h"
#include "tests/shell/shell_app.h"

namespace fernwick::testing {
namespace {

namespace fs = std::filesystem;
using app::hostwire::HostAction;
using app::hostwire::TimeZone;
using A = HostAction;

constexpr const char* kSites = "00000000000000a1";  // trusted, on disk
constexpr const char* kGone = "00000000000000a2";   // trusted once, deleted since

class LiveHostWire : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordOpens(f_);
    plan_ = f_.home + "/notes/plan.html";
    fs::create_directories(f_.home + "/notes");
    std::ofstream(plan_) << "<html><body>plan</body></html>";
    sites_ = f_.home + "/Sites";
    fs::create_directories(sites_);
    fs::create_directories(f_.home + "/Gone");
    fs::create_directories(f_.home + "/Other");
    f_.WriteConfig(fmt::format(R"({{"startOnLogin":false,"port":{},"workspaceFolders":[{{"id":"{}","path":"{}"}},)"
                               R"({{"id":"{}","path":"{}"}}]}})",
                               FreePort(), kSites, sites_, kGone, f_.home + "/Gone"));
    fs::remove(f_.home + "/Gone");
    app_ = std::make_unique<ShellApp>(f_);
    ASSERT_TRUE(app_->Boot()) << app_->ready << app_->Stderr();
    opened_ = app_->Act(R"({"id":"plan","type":"file.open","args":{"path":")" + plan_ + "\"}}");
    ASSERT_EQ(opened_.status, 200) << opened_.body;
    RawAnswer snap = app_->Call("GET", "/shell/v1/snapshot");
    ASSERT_EQ(snap.status, 200) << snap.body;
    read_at_ = std::chrono::system_clock::now();
    auto wire = app::records::HostWireCoding::Decode<app::records::WireSnapshot>(snap.body);
    ASSERT_TRUE(wire) << wire.error().message() << "\n" << snap.body;
    wire_ = *wire;
    for (const auto& d : wire_.documents) {
      if (d.name == "plan.html") plan_id_ = d.id;
    }
    ASSERT_FALSE(plan_id_.empty()) << snap.body;
  }
  void TearDown() override {
    if (!app_) return;
    app_->CloseStdin();
    EXPECT_EQ(app_->Wait(), 0);
  }

  // Every case once, in declared order, with values valid for their fields.
  std::vector<HostAction> Actions() const {
    const std::string doc = plan_id_, other = f_.home + "/Other";
    return {
        {A::setServed{kSites, false}},
        {A::setSynced{kSites, true}},
        {A::setShared{kSites, true}},
        {A::stopTrusting{kSites, true, false}},
        {A::mergeIntoParent{kSites}},
        {A::setSyncPaused{true}},
        {A::setOpenAtLogin{false}},
        {A::setAIEditing{true}},
        {A::setPageApps{true}},
        {A::setAIReadApps{false}},
        {A::setDangerApps{false}},
        {A::setOfflineCopies{true}},
        {A::setAgentSessions{true}},
        {A::unlinkAgentFile{"l1"}},
        {A::setOfflinePolicy{app::model::OfflinePolicy{.mode = app::model::OfflineMode::full,
                                                       .space = app::model::OfflineSpace::gb10,
                                                       .limited = true,
                                                       .video = false,
                                                       .audio = false,
                                                       .limitMB = 2048}}},
        {A::setAppearance{app::model::Appearance::dark}},
        {A::setYourName{"Ann"}},
        {A::removeProgramAccess{"ai-edit", doc}},
        {A::removeAllProgramAccess{"ai-edit"}},
        {A::removeReadAccess{"r1"}},
        {A::setUpTeamFolder{kSites, other, true, true}},
        {A::resolveConflict{"c1", "plan.html", "mine"}},
        {A::resolveRemoval{kSites, "restore"}},
        {A::setUseName{true}},
        {A::setAutoUpdate{true}},
        {A::trustFolder{"Other", other, {"cloud"}}},
        {A::serveFolder{other, "other", true}},
        {A::relinkFolder{kGone, other, {}}},
        {A::askProgramAgain{"document-trust", doc}},
        {A::updatePrepared{"9.9.9"}},
        {A::stopService{"a1"}},
        {A::restartHeadlessService{"a1"}},
        {A::removeServiceGrant{"g1"}},
        {A::moveFromLocal{{"m1"}}},
        {A::markSeen{{"w-1"}}},
        {A::openApp{"a1"}},
        {A::revealApp{"a1"}},
        {A::revealAppFile{"a1"}},
        {A::renameApp{"a1", "Timer"}},
        {A::uninstallApp{"a1"}},
        {A::locateApp{"a1", plan_}},
        {A::removeFolder{"a1", "s1"}},
        {A::setAskAI{"a1", true}},
        {A::setAppShared{"a1", true}},
        {A::allowAsking{"a1", "files"}},
        {A::revokeAll{"a1"}},
        {A::revokePower{"a1", "files"}},
        {A::unfollow{"a1"}},
        {A::claimFile{"a1"}},
        {A::clearActivity{"a1"}},
        {A::stopRun{"a1", "u1"}},
        {A::revokePage{"g1"}},
        {A::newApp{"a kitchen timer", sites_}},
        {A::installApp{plan_}},
        {A::openDocument{doc}},
        {A::revealDocument{doc}},
        {A::forgetDocument{doc}},
        {A::exportDocument{doc}},
        {A::recoverDocument{doc, f_.home + "/notes/recovered.html"}},
        {A::openVersions{doc}},
        {A::openFile{plan_}},
        {A::openDashboard{"/settings/folders"}},
        {A::openSettings{app::model::SettingsPane::aiEditing}},
        {A::revealFolder{kSites}},
        {A::copyAddress{kSites}},
        {A::answer{"q1", 1, "allow-document", "", ""}},
        {A::showRequest{"q1"}},
        {A::connect{"ann", "fw_0123456789abcdef"}},
        {A::setPort{FreePort(), true}},
        {A::setAIEditTool{"claude"}},
        {A::setAIEditModel{"claude", "sonnet"}},
        {A::setAIEditEffort{"claude", "high"}},
        {A::setAIEditCustom{"my-agent --edit"}},
        {A::setHTMLOpenWith{true}},
        {A::quit{true}},
        {A::dismissProgramsRetiredNotice{}},
        {A::unlinkAllAgentFiles{}},
        {A::clearOfflineCopies{}},
        {A::connectSample{}},
        {A::disconnect{}},
        {A::startUpdate{}},
        {A::finishUpdate{}},
        {A::restartHost{}},
        {A::restartService{}},
        {A::quitLocal{}},
        {A::stopNewApp{}},
        {A::openRecoveredChanges{}},
        {A::revealSyncLog{}},
        {A::revealLog{}},
        {A::checkForUpdates{}},
        {A::makeDefaultFileType{}},
        {A::stopOpeningFiles{}},
    };
  }

  HostFolders f_;
  std::string plan_, sites_, plan_id_;
  std::unique_ptr<ShellApp> app_;
  RawAnswer opened_;
  app::records::WireSnapshot wire_;
  base::SysTime read_at_;
};

TEST_F(LiveHostWire, TheWireTypesAreThePermissionMapsKeys) {
  std::vector<HostAction> actions = Actions();
  ASSERT_EQ(actions.size(), 92u);
  std::set<std::string> types;
  for (size_t i = 0; i < actions.size(); ++i) {
    ASSERT_EQ(actions[i].tag(), i);
    if (auto r = app::hostwire::wire(actions[i])) types.insert(r->type);
  }
  std::set<std::string> can;
  for (const auto& [type, allowed] : wire_.host.can) can.insert(type);
  EXPECT_EQ(can.size(), 77u);
  EXPECT_EQ(types, can);
}

TEST_F(LiveHostWire, TheCoreReadsEveryBody) {
  int sent = 0;
  for (const HostAction& action : Actions()) {
    auto request = app::hostwire::wire(action);
    if (!request) continue;
    auto bytes = app::hostwire::body(fmt::format("check-{}", action.tag()), *request);
    ASSERT_TRUE(bytes) << bytes.error().message();
    RawAnswer check = app_->Call("POST", "/shell/v1/check", *bytes);
    ++sent;
    SCOPED_TRACE(*bytes + "\n" + check.body);
    ASSERT_TRUE(check.status == 200 || check.status == 409) << check.status;
    auto answer = app::hostwire::ReadCheckAnswer(check.body);
    ASSERT_TRUE(answer) << answer.error().message();
    if (auto* refusal = std::get_if<app::hostwire::HostRefusal>(&*answer)) {
      EXPECT_NE(refusal->code, "unknown-action");
      if (refusal->code == "bad-arguments") {
        EXPECT_TRUE(refusal->field) << "a key or type the core does not read";
      }
    }
  }
  EXPECT_EQ(sent, 89);
  // The check runs nothing: the core still answers.
  EXPECT_EQ(app_->Call("GET", "/shell/v1/snapshot").status, 200);
}

// Every action performed, not only checked: the core takes each body and
// every answer decodes into an outcome. With the app listening on its event
// stream, the actions this state allows are done; the others are refused
// for the state (no installed apps, no sync account, no pending request),
// never for their arguments. Forgetting the document and no longer trusting
// the folder come last, and the two that end the core (moving to another
// port, quitting) each get a core of their own.
TEST_F(LiveHostWire, TheCorePerformsEveryAction) {
  EventStream events(app_->shell_port, "/shell/v1/events?since=0");
  ASSERT_EQ(events.status, 200);
  auto zone = TimeZone::Named("UTC");
  ASSERT_TRUE(zone);
  auto perform = [&](ShellApp& core, const HostAction& action) -> std::optional<app::hostwire::HostOutcome> {
    auto request = app::hostwire::wire(action);
    if (!request) return std::nullopt;
    auto bytes = app::hostwire::body(fmt::format("do-{}", action.tag()), *request);
    EXPECT_TRUE(bytes) << bytes.error().message();
    if (!bytes) return std::nullopt;
    RawAnswer done = core.Act(*bytes);
    EXPECT_TRUE(done.status == 200 || done.status == 409) << *bytes << "\n" << done.status << " " << done.body;
    auto outcome = app::hostwire::ReadOutcome(done.body, std::chrono::system_clock::now(), *zone);
    EXPECT_TRUE(outcome) << *bytes << "\n" << done.body << "\n" << outcome.error().message();
    if (!outcome) return std::nullopt;
    if (auto* r = std::get_if<app::hostwire::HostOutcome::refused>(&outcome->value)) {
      // A refusal of the arguments means the two sides disagree on a body.
      EXPECT_NE(r->refusal.code, "bad-arguments") << *bytes << "\n" << done.body;
      EXPECT_NE(r->refusal.code, "unknown-action") << *bytes;
    }
    return std::move(*outcome);
  };
  auto done = [](const std::optional<app::hostwire::HostOutcome>& o) {
    return o && std::holds_alternative<app::hostwire::HostOutcome::done>(o->value);
  };

  std::vector<HostAction> actions = Actions();
  std::vector<HostAction> enders;
  auto move = [&](size_t tag, std::vector<HostAction>& to) {
    auto it = std::find_if(actions.begin(), actions.end(), [&](const HostAction& a) { return a.tag() == tag; });
    ASSERT_NE(it, actions.end());
    to.push_back(*it);
    actions.erase(it);
  };
  std::vector<HostAction> late;
  move(HostAction{A::forgetDocument{}}.tag(), late);
  move(HostAction{A::stopTrusting{}}.tag(), late);
  move(HostAction{A::setPort{}}.tag(), enders);
  move(HostAction{A::quit{}}.tag(), enders);
  actions.insert(actions.end(), late.begin(), late.end());

  int performed = 0;
  std::set<std::string> finished;
  for (const HostAction& action : actions) {
    auto outcome = perform(*app_, action);
    if (!app::hostwire::wire(action)) continue;
    ++performed;
    if (done(outcome)) finished.insert(app::hostwire::wire(action)->type);
  }
  // What this state allows is done, the app's own pages and routes among it.
  for (const char* type : {"dashboard.open", "app.openSettings", "document.open", "document.reveal", "document.export",
                           "document.versions", "document.forget", "file.open", "folder.reveal", "folder.serve",
                           "folder.trust", "folder.stopServing", "folder.stopTrusting", "waiting.markSeen",
                           "update.prepared", "app.openRecoveredChanges", "app.revealLog", "app.newStop",
                           "offline.clear", "prefs.set"}) {
    EXPECT_TRUE(finished.contains(type)) << type;
  }

  // Moving to another port: done, and the core ends to start again there.
  auto moved = perform(*app_, enders[0]);
  EXPECT_TRUE(done(moved));
  EXPECT_EQ(app_->Wait(), 75);
  app_.reset();
  // Quitting, on a core of its own.
  ShellApp second(f_);
  ASSERT_TRUE(second.Boot()) << second.Stderr();
  EXPECT_TRUE(done(perform(second, enders[1])));
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_EQ(performed + 2, 89);
}

TEST_F(LiveHostWire, LiveSnapshotsAdapt) {
  auto berlin = TimeZone::Named("Europe/Berlin");
  ASSERT_TRUE(berlin) << berlin.error().message();
  app::model::HostSnapshot s = app::hostwire::HostSnapshotAdapter::snapshot(wire_, read_at_, *berlin);
  EXPECT_FALSE(s.isSample);
  EXPECT_EQ(s.rev, wire_.rev);
  ASSERT_TRUE(s.hostCounts);
  EXPECT_EQ(s.hostCounts->total, wire_.counts.total);
  EXPECT_EQ(s.host.port, app_->port);

  auto doc = std::find_if(s.documents.begin(), s.documents.end(), [&](const auto& d) { return d.id == plan_id_; });
  ASSERT_NE(doc, s.documents.end());
  ASSERT_TRUE(doc->openedAt);
  // Opened moments ago; across midnight in Berlin it reads yesterday.
  std::string day = berlin->DayOf(*doc->openedAt) == berlin->DayOf(read_at_) ? "Today at " : "Yesterday at ";
  EXPECT_EQ(doc->opened, day + app::hostwire::TimeOfDayText(*doc->openedAt, *berlin));
  EXPECT_EQ(doc->place, "~/notes");

  std::vector<app::model::Folder> local = s.localFolders();
  auto sites = std::find_if(local.begin(), local.end(), [](const auto& f) { return f.id == kSites; });
  ASSERT_NE(sites, local.end());
  EXPECT_EQ(sites->fullPath, sites_);
  EXPECT_EQ(sites->path, "~/Sites");
  EXPECT_EQ(sites->status, "~/Sites");
  EXPECT_TRUE(sites->onThisMac);
  ASSERT_TRUE(sites->can);
  EXPECT_EQ(s.accountFolders().size(), 0u);
  for (const auto& [type, allowed] : wire_.host.can) EXPECT_EQ(s.hostCan(type), allowed) << type;

  // With TZ pinned to the same zone, the local calendar gives the same snapshot.
  const char* old = std::getenv("TZ");
  std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  EXPECT_EQ(app::hostwire::HostSnapshotAdapter::snapshot(wire_, read_at_), s);
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
}

TEST_F(LiveHostWire, AnswersBecomeOutcomes) {
  auto berlin = TimeZone::Named("Europe/Berlin");
  ASSERT_TRUE(berlin);
  auto done = app::hostwire::ReadOutcome(opened_.body, read_at_, *berlin);
  ASSERT_TRUE(done) << done.error().message() << "\n" << opened_.body;
  auto* snapshot = std::get_if<app::hostwire::HostOutcome::done>(&done->value);
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(std::any_of(snapshot->snapshot.documents.begin(), snapshot->snapshot.documents.end(),
                          [&](const auto& d) { return d.id == plan_id_; }));

  auto request = app::hostwire::wire({A::stopTrusting{"no-such-folder", false, false}});
  RawAnswer refused = app_->Act(*app::hostwire::body("r-1", *request));
  EXPECT_EQ(refused.status, 409) << refused.body;
  auto outcome = app::hostwire::ReadOutcome(refused.body, read_at_, *berlin);
  ASSERT_TRUE(outcome) << outcome.error().message() << "\n" << refused.body;
  auto* refusal = std::get_if<app::hostwire::HostOutcome::refused>(&outcome->value);
  ASSERT_TRUE(refusal) << refused.body;
  EXPECT_FALSE(refusal->refusal.code.empty());
  EXPECT_FALSE(refusal->refusal.text.empty());
}

}  // namespace
}  // namespace fernwick::testing
