#include "app/loop/loop.h"
#include "app/preview/sample_host.h"

#include <gtest/gtest.h>

#include "app/appmodel/app_model.h"
#include "app/preview/sample_reducer.h"
#include "app/sample/sample_data.h"
#include "lib/base/clock.h"

namespace fernwick::app::preview {
namespace {

namespace Sample = sample::SampleData;
using Ask = hostwire::HostAction;
using hostwire::CheckResult;
using hostwire::HostCheckAnswer;
using hostwire::HostRefusal;
using model::HostSnapshot;
using model::Persona;
using model::PreviewOverlay;

struct HostRig {
  explicit HostRig(Persona p) : host(std::make_shared<SampleHost>(loop, p)) {}

  void drain() {
    while (loop.RunDue() > 0) {
    }
  }
  CheckResult check(const Ask& a) {
    std::optional<CheckResult> out;
    host->check(a, [&](CheckResult r) { out = std::move(r); });
    EXPECT_FALSE(out) << "answered before the loop ran";
    drain();
    return *out;
  }
  HostSnapshot perform(const Ask& a) {
    std::optional<hostwire::HostOutcome> out;
    host->perform(a, [&](hostwire::HostOutcome o) { out = std::move(o); });
    drain();
    return std::get<hostwire::HostOutcome::done>(out->value).snapshot;
  }
  // Ask listener that counts its calls.
  std::shared_ptr<hostwire::HostSubscription> counted(int& calls) {
    return host->subscribe([&calls](const HostSnapshot& s) {
      EXPECT_TRUE(s.isSample);
      ++calls;
    });
  }

  base::FakeClock clock;
  loop::Loop loop{clock};
  std::shared_ptr<SampleHost> host;
};

TEST(SampleHost, StartsFromThePersonaMarkedAsASample) {
  for (Persona p : model::AllCases<Persona>()) {
    HostRig rig(p);
    EXPECT_EQ(rig.host->persona(), p);
    EXPECT_TRUE(rig.host->current().isSample);
    HostSnapshot expect = Sample::snapshot(p);
    expect.isSample = true;
    EXPECT_EQ(rig.host->current(), expect);
    std::optional<hostclient::LoadResult> loaded;
    rig.host->load([&](hostclient::LoadResult r) { loaded = std::move(r); });
    rig.drain();
    ASSERT_TRUE(loaded && loaded->has_value());
    EXPECT_EQ(**loaded, expect);
  }
}

TEST(SampleHost, ChecksServingAFolder) {
  HostRig rig(Persona::servedFolder);
  const std::string suffix(SampleReducer::addressSuffix);
  const CheckResult site = rig.check(Ask{Ask::serveFolder{.path = "~/Dropbox/Site Files", .name = "", .shared = false}});
  ASSERT_TRUE(std::holds_alternative<HostCheckAnswer>(site));
  EXPECT_EQ(std::get<HostCheckAnswer>(site), (HostCheckAnswer{.address = "site-files" + suffix,
                                                               .name = "site-files",
                                                               .path = "~/Dropbox/Site Files",
                                                               .sharedService = "Dropbox"}));
  EXPECT_EQ(std::get<HostCheckAnswer>(site).address, "site-files.fernwick.localhost:1212");

  struct Refused {
    Ask action;
    HostRefusal refusal;
  } refused[] = {
      {Ask{Ask::serveFolder{.path = "~/Sites/prototypes"}},
       {.code = "path", .text = "prototypes is already served.", .field = "path"}},
      {Ask{Ask::serveFolder{.path = "~/Sites/other", .name = "PROTOTYPES"}},
       {.code = "name-taken", .text = "“PROTOTYPES” is already taken. Try another name.", .field = "name"}},
  };
  for (const Refused& r : refused) {
    const CheckResult got = rig.check(r.action);
    ASSERT_TRUE(std::holds_alternative<HostRefusal>(got));
    EXPECT_EQ(std::get<HostRefusal>(got), r.refusal);
  }
  // Ask name in its own letter case keeps it in the answer.
  EXPECT_EQ(std::get<HostCheckAnswer>(rig.check(Ask{Ask::serveFolder{.path = "~/Sites/b", .name = "Blog"}})),
            (HostCheckAnswer{.address = "blog" + suffix, .name = "Blog", .path = "~/Sites/b"}));

  // Checking changes nothing; performing adds the folder.
  EXPECT_EQ(rig.host->current().folders.size(), 2u);
  const HostSnapshot after = rig.perform(Ask{Ask::serveFolder{.path = "~/Dropbox/Site Files"}});
  EXPECT_EQ(after.folders.back().id, "site-files");
  EXPECT_EQ(after.folders.back().name, "Site Files");
  EXPECT_EQ(after, rig.host->current());
  EXPECT_TRUE(after.isSample);

  // Ask name served in its own letter case is taken in any other.
  rig.perform(Ask{Ask::serveFolder{.path = "~/Sites/blog", .name = "Blog"}});
  EXPECT_EQ(rig.host->current().folders.back().address, "blog" + suffix);
  const CheckResult again = rig.check(Ask{Ask::serveFolder{.path = "~/Sites/other", .name = "bLOG"}});
  ASSERT_TRUE(std::holds_alternative<HostRefusal>(again));
  EXPECT_EQ(std::get<HostRefusal>(again).code, "name-taken");
}

TEST(SampleHost, ChecksServedAndTrustedFolders) {
  HostRig rig(Persona::trustedFolder);
  const std::string suffix(SampleReducer::addressSuffix);
  EXPECT_EQ(std::get<HostCheckAnswer>(rig.check(Ask{Ask::setServed{"notes", true}})),
            (HostCheckAnswer{.address = "notes" + suffix, .name = "notes"}));
  EXPECT_EQ(std::get<HostCheckAnswer>(rig.check(Ask{Ask::setServed{"notes", false}})), HostCheckAnswer{});
  EXPECT_EQ(std::get<HostCheckAnswer>(rig.check(Ask{Ask::openApp{"x"}})), HostCheckAnswer{});

  const auto codes = [](const CheckResult& r) {
    std::vector<std::string> out;
    for (const hostwire::HostWarning& w : std::get<HostCheckAnswer>(r).warnings) out.push_back(w.code);
    return out;
  };
  const CheckResult docs = rig.check(Ask{Ask::trustFolder{.name = "Documents", .path = "~/Documents"}});
  EXPECT_EQ(codes(docs), (std::vector<std::string>{"personal-folder", "contains-trusted"}));
  EXPECT_EQ(std::get<HostCheckAnswer>(docs).warnings[1].names,
            (std::vector<std::string>{"Notes", "Journal", "Clips"}));
  EXPECT_EQ(std::get<HostCheckAnswer>(docs).name, "Documents");
  EXPECT_EQ(std::get<HostCheckAnswer>(docs).path, "~/Documents");

  const CheckResult inside = rig.check(Ask{Ask::trustFolder{.name = "Ideas", .path = "~/Documents/Notes/Ideas"}});
  EXPECT_EQ(codes(inside), std::vector<std::string>{"inside-trusted"});
  EXPECT_EQ(std::get<HostCheckAnswer>(inside).warnings[0].names, std::vector<std::string>{"Notes"});
  // Ask folder already in the list is not inside itself.
  EXPECT_EQ(codes(rig.check(Ask{Ask::trustFolder{.name = "J", .path = "~/Documents/Notes/Journal"}})),
            std::vector<std::string>{});
}

TEST(SampleHost, SubscriptionsAndListeners) {
  HostRig rig(Persona::trustedFolder);
  int first = 0, second = 0, third = 0;
  auto a = rig.counted(first);
  auto b = rig.counted(second);
  EXPECT_EQ(first + second, 0);  // none called at subscribe

  // Listeners hear of the change before the operation answers.
  bool answered = false;
  rig.host->perform(Ask{Ask::setServed{"notes", true}}, [&](hostwire::HostOutcome) {
    EXPECT_EQ(first, 1);
    answered = true;
  });
  EXPECT_EQ(first, 0);
  rig.drain();
  EXPECT_TRUE(answered);
  EXPECT_EQ(second, 1);

  a->cancel();
  auto c = rig.counted(third);
  rig.perform(Ask{Ask::openApp{"x"}});  // unchanged, still told
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(third, 1);

  // The ids were 1, 2 and 3: cancelling 2 and 3 leaves nobody listening,
  // and a fresh subscription is heard alone.
  b->cancel();
  c->cancel();
  int fourth = 0;
  auto d = rig.counted(fourth);
  rig.host->pretend(Persona::servedFolder);
  EXPECT_EQ(second + third + fourth, 2 + 1 + 1);

  // Ask cancel after the host is gone does nothing.
  rig.host.reset();
  d->cancel();
}

TEST(SampleHost, PretendKeepsTheAppearanceOnly) {
  HostRig rig(Persona::syncedWithTeams);
  rig.perform(Ask{Ask::setAppearance{model::Appearance::dark}});
  rig.perform(Ask{Ask::setYourName{"Bo"}});
  int calls = 0;
  auto sub = rig.counted(calls);
  rig.host->pretend(Persona::fiveDocuments);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(rig.host->persona(), Persona::fiveDocuments);
  HostSnapshot expect = Sample::snapshot(Persona::fiveDocuments);
  expect.isSample = true;
  expect.preferences.appearance = model::Appearance::dark;
  EXPECT_EQ(rig.host->current(), expect);
}

TEST(SampleHost, AddsSampleRequestsOnce) {
  HostRig rig(Persona::newPerson);
  int calls = 0;
  auto sub = rig.counted(calls);
  const model::WaitingItem one = rig.host->addSampleRequest(model::ProgramRequest::Kind::appPower);
  const model::WaitingItem two = rig.host->addSampleRequest(model::ProgramRequest::Kind::appPower);
  EXPECT_EQ(one, two);
  EXPECT_EQ(one.id, "w-req-sample-appPower");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(rig.host->current().requests.size(), 1u);
  EXPECT_EQ(rig.host->current().waiting.size(), 1u);
  // Answering it takes both away again.
  const HostSnapshot after = rig.perform(Ask{Ask::answer{"req-sample-appPower", 0, "deny", "", ""}});
  EXPECT_TRUE(after.requests.empty());
  EXPECT_TRUE(after.waiting.empty());
}

size_t Count(const HostSnapshot& s, std::string_view id) {
  return std::count_if(s.waiting.begin(), s.waiting.end(), [&](const model::WaitingItem& w) { return w.id == id; });
}

TEST(SampleHost, SampleSituations) {
  HostRig off(Persona::servedFolder);  // not connected, no team folder
  int calls = 0;
  auto sub = off.counted(calls);
  for (PreviewOverlay o : {PreviewOverlay::keyRefused, PreviewOverlay::offline, PreviewOverlay::teamViewer,
                           PreviewOverlay::teamFolderMissing}) {
    EXPECT_FALSE(off.host->canToggle(o));
    const HostSnapshot before = off.host->current();
    off.host->toggle(o);
    EXPECT_EQ(off.host->current(), before);
  }
  EXPECT_EQ(calls, 0);

  HostRig rig(Persona::syncedWithTeams);
  auto sub2 = rig.counted(calls);
  rig.host->toggle(PreviewOverlay::offline);
  EXPECT_EQ(rig.host->current().sync.offlineChanges, 8);
  EXPECT_TRUE(rig.host->isOn(PreviewOverlay::offline));
  rig.host->toggle(PreviewOverlay::offline);
  EXPECT_EQ(rig.host->current().sync.offlineChanges, 0);
  EXPECT_EQ(calls, 2);

  rig.host->toggle(PreviewOverlay::keyRefused);
  EXPECT_EQ(Count(rig.host->current(), "w-key-refused"), 1u);
  rig.host->toggle(PreviewOverlay::keyRefused);
  EXPECT_EQ(Count(rig.host->current(), "w-key-refused"), 0u);

  rig.host->toggle(PreviewOverlay::updateReady);
  EXPECT_EQ(rig.host->current().update.ready, "2.1.0");
  rig.host->toggle(PreviewOverlay::updateReady);
  EXPECT_FALSE(rig.host->current().update.ready);
  EXPECT_FALSE(rig.host->current().update.finishing);
  rig.host->toggle(PreviewOverlay::hostStopped);
  EXPECT_TRUE(rig.host->current().hostStopped);

  const auto team = [&] { return *rig.host->current().folder("design-team"); };
  rig.host->toggle(PreviewOverlay::teamFolderMissing);
  EXPECT_EQ(Count(rig.host->current(), "w-missing-design-team"), 1u);
  EXPECT_EQ(rig.host->current().waiting.back().title, "~/corvanta/Design Team isn't there any more");
  EXPECT_TRUE(team().missingOnDisk);
  EXPECT_FALSE(team().synced);
  rig.host->toggle(PreviewOverlay::teamFolderMissing);
  EXPECT_EQ(Count(rig.host->current(), "w-missing-design-team"), 0u);
  EXPECT_TRUE(team().synced);  // connected and served: synced again

  rig.host->toggle(PreviewOverlay::teamViewer);
  EXPECT_TRUE(team().becameViewer);
  rig.host->toggle(PreviewOverlay::teamFolderMissing);
  rig.host->toggle(PreviewOverlay::teamFolderMissing);
  EXPECT_FALSE(team().synced);  // still view-only
  rig.host->toggle(PreviewOverlay::teamViewer);
  EXPECT_TRUE(team().synced);
}

TEST(SampleHost, FolderHistoryIsOnePage) {
  HostRig rig(Persona::syncedWithTeams);
  std::vector<std::optional<model::HistoryPage>> pages;
  for (const char* folder : {"velmora", "nope"}) {
    rig.host->folderHistory(folder, std::nullopt, [&](std::optional<model::HistoryPage> p) { pages.push_back(p); });
  }
  rig.host->folderHistory("velmora", "cursor", [&](std::optional<model::HistoryPage> p) { pages.push_back(p); });
  rig.drain();
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0], (model::HistoryPage{.entries = Sample::history()}));
  EXPECT_EQ(pages[1], pages[0]);
  EXPECT_FALSE(pages[2]);
}

TEST(SampleHost, AnAppModelRunsOverIt) {
  HostRig rig(Persona::trustedFolder);
  auto app = appmodel::AppModel::Make(rig.loop, rig.host, rig.host->current());
  std::vector<HostSnapshot> seen;
  appmodel::Listening listening = app->onChange.subscribe([&](appmodel::AppModel::Property p) {
    if (p == appmodel::AppModel::Property::snapshot) seen.push_back(app->snapshot());
  });
  EXPECT_TRUE(app->isSample());
  ASSERT_EQ(app->snapshot().waiting.size(), 1u);
  EXPECT_EQ(app->snapshot().waiting[0].subjectID, "req-todo");

  app->send(Ask{Ask::setServed{"notes", true}});
  rig.drain();
  ASSERT_FALSE(seen.empty());
  for (const HostSnapshot& s : seen) EXPECT_TRUE(s.isSample);
  EXPECT_TRUE(app->isSample());
  const model::Folder notes = *app->snapshot().folder("notes");
  EXPECT_TRUE(notes.served);
  EXPECT_EQ(notes.address, "notes" + std::string(SampleReducer::addressSuffix));
  EXPECT_FALSE(app->note());
}

TEST(SampleHost, EveryPersonaRunsAnAppModel) {
  for (Persona p : model::AllCases<Persona>()) {
    SCOPED_TRACE(std::string(model::RawValue(p)));
    HostRig rig(p);
    auto app = appmodel::AppModel::Make(rig.loop, rig.host, rig.host->current());
    app->send(Ask{Ask::setAppearance{model::Appearance::dark}});
    rig.drain();
    EXPECT_TRUE(app->isSample());
    EXPECT_EQ(app->snapshot().preferences.appearance, model::Appearance::dark);
    HostSnapshot expect = Sample::snapshot(p);
    expect.isSample = true;
    expect.preferences.appearance = model::Appearance::dark;
    EXPECT_EQ(app->snapshot(), expect);
  }
}

}  // namespace
}  // namespace fernwick::app::preview
