// The app model's actions over a host whose answers wait until released:
// one action per key, the latest wish of a slot, restarts, and the flows.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/appmodel/app_model.h"
#include "app/appmodel/file_opener.h"
#include "app/appmodel/folder_chooser.h"
#include "app/appmodel/scripted_host_testing.h"
#include "app/model/snapshot_testing.h"

namespace fernwick::app::appmodel {
namespace {

using testing::ModelRig;
using A = HostAction;

std::optional<std::string> RefusalCode(const std::optional<HostOutcome>& o) {
  if (!o) return std::nullopt;
  if (const auto* r = std::get_if<HostOutcome::refused>(&o->value)) return r->refusal.code;
  return "done";
}

TEST(AppModelSlots, ASwitchKeepsTheLatestWish) {
  struct Case {
    const char* what;
    std::vector<bool> flips;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"on, off, on: the queued on equals the finished one", {true, false, true}, {"folder.serve"}},
      {"on, off", {true, false}, {"folder.serve", "folder.stopServing"}},
      {"on, on", {true, true}, {"folder.serve"}},
  };
  for (const Case& c : cases) {
    ModelRig rig;
    for (bool on : c.flips) rig.model->send(A{A::setServed{"f1", on}});
    rig.drain();
    ASSERT_EQ(rig.host->types(), std::vector<std::string>{"folder.serve"}) << c.what;
    EXPECT_EQ(rig.model->pendingServed("f1"), (A{A::setServed{"f1", c.flips.back()}})) << c.what;
    EXPECT_TRUE(rig.model->isPending(A{A::setServed{"f1", !c.flips.back()}})) << c.what;
    while (!rig.host->waiting.empty()) {
      rig.host->answerDone();
      rig.drain();
    }
    EXPECT_EQ(rig.host->types(), c.sent) << c.what;
    EXPECT_FALSE(rig.model->pendingServed("f1")) << c.what;
    EXPECT_FALSE(rig.model->note()) << c.what;
  }
}

TEST(AppModelSlots, ASlotAnnouncesWhatComesAndGoes) {
  ModelRig rig;
  const auto pendings = [&rig] {
    return std::count(rig.changes.begin(), rig.changes.end(), AppModel::Property::pending);
  };
  rig.model->send(A{A::setSynced{"f1", false}});
  rig.drain();
  EXPECT_EQ(pendings(), 1);  // in flight
  EXPECT_EQ(rig.model->pendingSynced("f1"), (A{A::setSynced{"f1", false}}));
  rig.model->send(A{A::setSynced{"f1", true}});
  rig.drain();
  EXPECT_EQ(pendings(), 2);  // queued behind it
  rig.host->answerDone();
  rig.drain();
  EXPECT_EQ(pendings(), 4);  // the first left, the queued one runs
  rig.host->answerRefused("busy", "");
  rig.drain();
  EXPECT_EQ(pendings(), 5);
  EXPECT_FALSE(rig.model->pendingSynced("f1"));
  // An action without a slot leaves them be.
  rig.model->send(A{A::markSeen{{"w1"}}});
  rig.drain();
  rig.host->answerDone();
  rig.drain();
  EXPECT_EQ(pendings(), 5);
}

TEST(AppModelSlots, ActionsWithoutASlotRunOncePerKey) {
  ModelRig rig;
  rig.model->send(A{A::openDocument{"d1"}});
  rig.model->send(A{A::openDocument{"d1"}});
  rig.model->send(A{A::openDocument{"d2"}});
  rig.drain();
  EXPECT_EQ(rig.host->performed, (std::vector<A>{A{A::openDocument{"d1"}}, A{A::openDocument{"d2"}}}));
  std::optional<HostOutcome> again;
  rig.model->submit(A{A::openDocument{"d1"}}, [&](HostOutcome o) { again = o; });
  EXPECT_EQ(RefusalCode(again), "duplicate");
  EXPECT_FALSE(rig.model->note());
  EXPECT_FALSE(rig.model->pending("nothing"));

  // A refusal sent is said; one submitted is the caller's.
  rig.host->answerRefused("no-such-document", "That HTML file is no longer listed.");
  rig.drain();
  EXPECT_EQ(rig.model->note(), "That HTML file is no longer listed.");
  std::optional<HostOutcome> submitted;
  rig.model->submit(A{A::openDocument{"d3"}}, [&](HostOutcome o) { submitted = o; });
  rig.host->answerRefused("x", "Said for d2.");        // d2, sent
  rig.host->answerRefused("x", "Kept by the caller.");  // d3, submitted
  EXPECT_EQ(RefusalCode(submitted), "x");
  EXPECT_EQ(rig.model->note(), "Said for d2.");
}

TEST(AppModelSlots, ADoneAnswerBecomesTheSnapshot) {
  model::Folder f1 = model::testing::FolderOf("f1");
  f1.fullPath = "/h/a";
  ModelRig rig(model::testing::SnapshotOfFolders({f1}));
  rig.model->setRoute(model::SettingsRoute::folder("f1"));
  std::optional<HostOutcome> got;
  rig.model->submit(A{A::setSynced{"f1", true}}, [&](HostOutcome o) { got = o; });
  model::Folder f2 = model::testing::FolderOf("f2");
  f2.fullPath = "/h/a";
  model::HostSnapshot next = model::testing::SnapshotOfFolders({f2});
  next.rev = 9;
  rig.host->answerDone(next);
  EXPECT_EQ(RefusalCode(got), "done");
  EXPECT_EQ(rig.model->snapshot().rev, 9);
  EXPECT_EQ(rig.model->route(), model::SettingsRoute::folder("f2"));
}

TEST(AppModelRestart, WorkCutOffIsInterruptedAndToldOnce) {
  ModelRig rig;
  std::optional<HostOutcome> old;
  rig.model->submit(A{A::setServed{"f1", true}}, [&](HostOutcome o) { old = o; });
  rig.model->submit(A{A::setServed{"f1", false}}, [](HostOutcome) {});  // queued behind it
  rig.model->hostRestarted();
  EXPECT_EQ(rig.model->note(), "Fernwick restarted before that finished. Try again.");
  EXPECT_FALSE(rig.model->pendingServed("f1"));

  // A newer action under the same key runs, and the old answer leaves it be.
  std::optional<HostOutcome> newer;
  rig.model->submit(A{A::setServed{"f1", true}}, [&](HostOutcome o) { newer = o; });
  ASSERT_EQ(rig.host->waiting.size(), 2u);
  rig.host->answerDone(model::testing::SnapshotAtRev(50));
  rig.drain();
  EXPECT_EQ(RefusalCode(old), "interrupted");
  EXPECT_EQ(std::get<HostOutcome::refused>(old->value).refusal, InterruptedRefusal());
  EXPECT_TRUE(InterruptedRefusal().retryable);
  EXPECT_EQ(rig.model->snapshot().rev, 0);
  EXPECT_TRUE(rig.model->isPending(A{A::setServed{"f1", true}}));
  EXPECT_EQ(rig.host->performed.size(), 2u);  // the queued off never ran
  EXPECT_FALSE(newer);

  // Told once: a restart with nothing under way says nothing new.
  rig.advance(6);
  rig.host->answerDone();
  rig.model->hostRestarted();
  EXPECT_FALSE(rig.model->note());
}

// A chooser that answers from lists the test fills and records what it was
// asked.
class ListChooser : public FolderChooser {
 public:
  std::optional<std::string> first(const model::HostSnapshot&) override { return std::nullopt; }
  void choose(const std::optional<std::string>&, const model::HostSnapshot&, PathDone done) override {
    done(std::nullopt);
  }
  void chooseToTrust(const std::optional<std::string>&, const model::HostSnapshot&, PathDone done) override {
    done(std::nullopt);
  }
  void chooseFile(PathDone done) override { done(Next()); }
  void chooseDestination(const std::string& suggestedName, PathDone done) override {
    suggested.push_back(suggestedName);
    done(Next());
  }
  std::optional<std::string> Next() {
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  std::vector<std::optional<std::string>> answers;
  std::vector<std::string> suggested;
};

TEST(AppModelFlows, RecoveringAsksAgainWhileThePlaceIsTaken) {
  ModelRig rig;
  auto chooser = std::make_shared<ListChooser>();
  chooser->answers = {"~/Desktop", "~/Documents", std::nullopt};
  rig.model->setFolderChooser(chooser);
  rig.model->recoverDocument(model::RecentDocument{.id = "d1", .name = "plan.html"});
  rig.drain();
  ASSERT_EQ(rig.host->performed, (std::vector<A>{A{A::recoverDocument{"d1", "~/Desktop"}}}));
  rig.host->answerRefused("destination-exists", "A file with that name is already there.");
  rig.drain();
  EXPECT_EQ(rig.model->note(), "A file with that name is already there.");
  ASSERT_EQ(rig.host->performed.size(), 2u);
  EXPECT_EQ(rig.host->performed[1], (A{A::recoverDocument{"d1", "~/Documents"}}));
  rig.host->answerRefused("destination-exists", "Again.");
  rig.drain();
  EXPECT_EQ(chooser->suggested, (std::vector<std::string>{"plan.html", "plan.html", "plan.html"}));
  EXPECT_EQ(rig.host->performed.size(), 2u);  // the third pick was cancelled
}

TEST(AppModelFlows, PickingFilesAndAppsAndSampleMode) {
  // In sample mode the pickers are not opened.
  model::HostSnapshot sampleSnapshot;
  sampleSnapshot.isSample = true;
  ModelRig sample(sampleSnapshot);
  auto unused = std::make_shared<ListChooser>();
  unused->answers = {"/never"};
  sample.model->setFolderChooser(unused);
  sample.model->chooseAppToInstall();
  EXPECT_EQ(sample.model->note(), "Build 1: this would ask you to choose an HTML file to install.");
  sample.model->chooseAFile();
  EXPECT_EQ(sample.model->note(), "Build 1: this would ask you to choose a .fernwick file.");
  sample.drain();
  EXPECT_TRUE(sample.host->performed.empty());
  EXPECT_EQ(unused->answers.size(), 1u);

  // A picked file goes through the file opener, which waits for the core.
  ModelRig rig;
  auto chooser = std::make_shared<ListChooser>();
  chooser->answers = {"/home/ann/a.html", "/home/ann/Apps/timer.html", "/home/ann/Apps/timer.html", ""};
  rig.model->setFolderChooser(chooser);
  rig.model->setFileOpener(FileOpener::Make(rig.model));
  rig.model->chooseAFile();
  rig.drain();
  EXPECT_EQ(rig.model->fileOpener()->queued(), std::vector<std::string>{"/home/ann/a.html"});

  // A refused install is shown with the app's file name.
  std::vector<std::pair<std::string, std::string>> refused;
  rig.model->onInstallRefused = [&](const std::string& name, const HostRefusal& r) {
    refused.push_back({name, r.text});
  };
  rig.model->chooseAppToInstall();
  rig.model->chooseAppToInstall();  // a duplicate of the running one: nothing shown
  rig.model->chooseAppToInstall();  // an empty pick: nothing run
  rig.drain();
  ASSERT_EQ(rig.host->performed, (std::vector<A>{A{A::installApp{"/home/ann/Apps/timer.html"}}}));
  rig.host->answerRefused("not-an-app", "That file isn't an app.");
  EXPECT_EQ(refused, (std::vector<std::pair<std::string, std::string>>{{"timer.html", "That file isn't an app."}}));
  EXPECT_FALSE(rig.model->note());
}

TEST(AppModelFlows, CheckAndCanAskTheCore) {
  ModelRig rig;
  std::optional<hostwire::CheckResult> got;
  rig.model->check(A{A::trustFolder{"x", "~/x", {}}}, [&](hostwire::CheckResult r) { got = r; });
  ASSERT_TRUE(got && std::holds_alternative<hostwire::HostCheckAnswer>(*got));
  EXPECT_EQ(rig.host->checked.size(), 1u);
  EXPECT_FALSE(rig.model->isPending(A{A::trustFolder{"x", "~/x", {}}}));

  model::HostSnapshot s;
  s.host.can = {{"app.install", false}};
  ModelRig limited(s);
  EXPECT_FALSE(limited.model->can("app.install"));
  EXPECT_TRUE(limited.model->can("app.uninstall"));
}

}  // namespace
}  // namespace fernwick::app::appmodel
