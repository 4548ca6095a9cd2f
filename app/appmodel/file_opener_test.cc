// The file opener over the app model, the sample folder chooser, file-type
// owners and the keys actions run under.
#include "app/appmodel/file_opener.h"

#include <gtest/gtest.h>

#include "app/appmodel/action_keys.h"
#include "app/appmodel/file_types.h"
#include "app/appmodel/folder_chooser.h"
#include "app/appmodel/scripted_host_testing.h"
#include "app/model/snapshot_testing.h"

namespace fernwick::app::appmodel {
namespace {

using testing::ModelRig;
using Act = HostAction;

std::vector<std::string> OpenedPaths(const testing::ScriptedHost& host) {
  std::vector<std::string> out;
  for (const Act& a : host.performed) out.push_back(std::get<Act::openFile>(a.value).path);
  return out;
}

TEST(FileOpener, HoldsPathsUntilTheCoreIsReady) {
  ModelRig rig;
  auto opener = FileOpener::Make(rig.model);
  rig.model->setFileOpener(opener);
  opener->open({"/h/a.html", "/h/a.html", "/h/b.html"});
  opener->open({"/h/a.html"});
  EXPECT_EQ(opener->queued(), (std::vector<std::string>{"/h/a.html", "/h/b.html"}));
  EXPECT_TRUE(rig.host->performed.empty());
  opener->hostReady();
  rig.drain();
  EXPECT_EQ(OpenedPaths(*rig.host), (std::vector<std::string>{"/h/a.html", "/h/b.html"}));
  EXPECT_TRUE(opener->queued().empty());

  opener->hostGone();
  opener->open({"/h/c.html"});
  EXPECT_EQ(opener->queued(), std::vector<std::string>{"/h/c.html"});
  opener->hostReady();
  rig.drain();
  EXPECT_EQ(OpenedPaths(*rig.host).back(), "/h/c.html");
  opener->hostReady();  // nothing waiting
  rig.drain();
  EXPECT_EQ(rig.host->performed.size(), 3u);
}

TEST(FileOpener, RefusalsReachTheCallbackButTheModelsOwnDoNot) {
  ModelRig rig;
  auto opener = FileOpener::Make(rig.model);
  rig.model->setFileOpener(opener);
  std::vector<std::pair<std::string, std::string>> refused;
  opener->onRefused = [&](const std::string& name, const HostRefusal& r) { refused.push_back({name, r.code}); };
  opener->hostReady();
  opener->open({"/Users/ann/Docs/notes.html", "/Users/ann/Docs/notes.html"});  // the second: duplicate
  opener->open({"/Users/ann/x.html"});
  rig.drain();
  EXPECT_EQ(rig.host->performed.size(), 2u);
  EXPECT_TRUE(refused.empty());
  rig.host->answerRefused("file-outside-home", "Fernwick only opens files inside your home folder.");
  rig.model->hostRestarted();  // x.html is cut off: interrupted reaches the callback too
  rig.host->answerDone();
  EXPECT_EQ(refused, (std::vector<std::pair<std::string, std::string>>{{"notes.html", "file-outside-home"},
                                                                        {"x.html", "interrupted"}}));
  EXPECT_EQ(rig.model->note(), std::string(kRestartNote));  // the opener's refusals are never notes
}

TEST(SampleFolderChooser, StepsThroughTheSampleLists) {
  SampleFolderChooser chooser;
  auto pick = [](auto call) {
    std::optional<std::string> got = "unanswered";
    call([&](std::optional<std::string> p) { got = p; });
    return got;
  };
  const model::HostSnapshot none;
  const std::pair<std::optional<std::string>, std::string> serve[] = {
      {std::nullopt, "~/Sites/prototypes"},
      {"~/Sites/prototypes", "~/corvanta/velmora/apps"},
      {"~/CorvantaLocal/velmora", "~/Sites/prototypes"},
      {"~/elsewhere", "~/Sites/prototypes"},
  };
  for (const auto& [after, want] : serve)
    EXPECT_EQ(pick([&](PathDone d) { chooser.choose(after, none, d); }), want) << after.value_or("none");
  EXPECT_EQ(chooser.first(none), "~/Sites/prototypes");
  model::Folder sites = model::testing::FolderOf("f", "", "~/Sites");
  sites.served = true;
  model::HostSnapshot served = model::testing::SnapshotOfFolders({sites});
  EXPECT_EQ(chooser.first(served), "~/corvanta/velmora/apps");

  EXPECT_EQ(pick([&](PathDone d) { chooser.chooseToTrust(std::nullopt, none, d); }), "~/Documents");
  EXPECT_EQ(pick([&](PathDone d) { chooser.chooseToTrust("~/Documents", none, d); }), "~/Documents/Notes");
  model::HostSnapshot notes =
      model::testing::SnapshotOfFolders({model::testing::FolderOf("n", "", "~/Documents/Notes")});
  EXPECT_EQ(pick([&](PathDone d) { chooser.chooseToTrust("~/Documents", notes, d); }), "~/Documents/Recipes");
  notes.folders.push_back(model::testing::FolderOf("r", "", "~/Documents/Recipes"));
  EXPECT_EQ(pick([&](PathDone d) { chooser.chooseToTrust("~/Documents", notes, d); }), std::nullopt);

  EXPECT_EQ(pick([&](PathDone d) { chooser.chooseFile(d); }), std::nullopt);
  EXPECT_EQ(pick([&](PathDone d) { chooser.chooseFileToInstall(d); }), std::nullopt);
  EXPECT_EQ(pick([&](PathDone d) { chooser.chooseProgram(d); }), std::nullopt);
  EXPECT_EQ(pick([&](PathDone d) { chooser.chooseDestination("a.html", d); }), std::nullopt);

  // A chooser that only picks files answers an install with the same pick.
  struct FilesOnly : SampleFolderChooser {
    void chooseFile(PathDone done) override { done("~/timer.html"); }
  } files;
  EXPECT_EQ(pick([&](PathDone d) { files.chooseFileToInstall(d); }), "~/timer.html");
}

TEST(FileTypeOwner, ComparesByCaseAndName) {
  EXPECT_EQ(FileTypeOwner::other(), FileTypeOwner::other());
  EXPECT_NE(FileTypeOwner::other("Firefox"), FileTypeOwner::other());
  EXPECT_NE(FileTypeOwner::other("Firefox"), FileTypeOwner::other("Chromium"));
  EXPECT_NE(FileTypeOwner::other(), FileTypeOwner::fernwick());
  EXPECT_EQ(FileTypeOwner::fernwick(), FileTypeOwner::fernwick());
}

TEST(ActionKeys, SlotsAndWholeActions) {
  const std::pair<Act, std::optional<std::string>> slots[] = {
      {Act{Act::setServed{"f1", true}}, "folder.served.f1"},
      {Act{Act::setSynced{"f1", false}}, "folder.synced.f1"},
      {Act{Act::setShared{"f2", true}}, "folder.shared.f2"},
      {Act{Act::setAppShared{"a1", true}}, "app.shared.a1"},
      {Act{Act::setSyncPaused{true}}, "sync.paused"},
      {Act{Act::setOfflinePolicy{}}, "prefs.offlinePolicy"},
      {Act{Act::setAppearance{model::Appearance::dark}}, "prefs.appearance"},
      {Act{Act::setYourName{"Ann"}}, "prefs.yourName"},
      {Act{Act::setAutoUpdate{false}}, "prefs.autoUpdate"},
      {Act{Act::connect{"ann", "cvsk_1"}}, "sync.connect"},
      {Act{Act::stopTrusting{"f1", false, false}}, std::nullopt},
      {Act{Act::openDocument{"d1"}}, std::nullopt},
      {Act{Act::setAIEditTool{"claude"}}, std::nullopt},
  };
  for (const auto& [action, want] : slots) EXPECT_EQ(slot(action), want) << hostwire::wire(action)->type;

  EXPECT_EQ(actionKey(Act{Act::openDocument{"d1"}}), R"(openDocument {"args":{"id":"d1"},"type":"document.open"})");
  EXPECT_EQ(actionKey(Act{Act::restartHost{}}), "restartHost");
  // Unequal actions, equal on the wire or in most arguments, key apart.
  const std::pair<Act, Act> apart[] = {
      {Act{Act::trustFolder{"Notes", "~/n", {}}}, Act{Act::trustFolder{"Other", "~/n", {}}}},
      {Act{Act::openDocument{"d1"}}, Act{Act::forgetDocument{"d1"}}},
      {Act{Act::newApp{"p", std::nullopt}}, Act{Act::newApp{"p", ""}}},
      {Act{Act::answer{"r1", 1, "allow", "", ""}}, Act{Act::answer{"r1", 2, "allow", "", ""}}},
      {Act{Act::markSeen{{"a", "b"}}}, Act{Act::markSeen{{"b", "a"}}}},
  };
  for (const auto& [a, b] : apart) EXPECT_NE(actionKey(a), actionKey(b)) << actionKey(a);
  EXPECT_EQ(actionKey(Act{Act::trustFolder{"Notes", "~/n", {"x"}}}), actionKey(Act{Act::trustFolder{"Notes", "~/n", {"x"}}}));
}

}  // namespace
}  // namespace fernwick::app::appmodel
