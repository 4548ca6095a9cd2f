#include "app/sample/sample_data.h"

#include <gtest/gtest.h>

#include <set>

#include "app/model/raw_values.h"
#include "app/model/snapshot_testing.h"
#include "app/strings/request.h"
#include "app/strings/setting_texts.h"

namespace fernwick::app::sample {
namespace {

namespace Sample = SampleData;
using model::Persona;
using model::ProgramRequest;

TEST(SampleData, NewPersonIsTheCommonPartOnly) {
  const model::HostSnapshot s = Sample::snapshot(Persona::newPerson);
  EXPECT_TRUE(s.documents.empty());
  EXPECT_TRUE(s.folders.empty());
  EXPECT_TRUE(s.programs.empty());
  EXPECT_TRUE(s.requests.empty());
  EXPECT_TRUE(s.waiting.empty());
  EXPECT_EQ(s.update.current, "2.0.3");
  EXPECT_EQ(s.update.checked, "Today at 9:12");
  EXPECT_TRUE(s.update.automatic);
  EXPECT_FALSE(s.update.ready);
  EXPECT_TRUE(s.preferences.openAtLogin);
  EXPECT_TRUE(s.preferences.aiEditing);
  EXPECT_TRUE(s.preferences.openAtLoginChosen);
  EXPECT_TRUE(s.preferences.pageApps);
  EXPECT_FALSE(s.preferences.dangerApps);
  EXPECT_EQ(s.preferences.offlinePolicy, model::OfflinePolicy::defaultPolicy());
  EXPECT_FALSE(s.offline.available);
  EXPECT_EQ(s, Sample::common());
}

TEST(SampleData, EveryPersonaIsPlainDataAndReadsTheSameTwice) {
  for (Persona p : model::AllCases<Persona>()) {
    SCOPED_TRACE(std::string(model::RawValue(p)));
    model::HostSnapshot s = Sample::snapshot(p);
    EXPECT_FALSE(s.isSample);
    EXPECT_EQ(s.rev, 0);
    EXPECT_TRUE(s.epoch.empty());
    EXPECT_EQ(s.update.current, "2.0.3");
    // A changed copy leaves the sample as it was.
    s.folders.push_back(model::testing::FolderOf("extra"));
    s.preferences.appearance = model::Appearance::dark;
    EXPECT_NE(s, Sample::snapshot(p));
    EXPECT_EQ(Sample::snapshot(p), Sample::snapshot(p));
  }
}

std::vector<std::string> IDs(const auto& list) {
  std::vector<std::string> out;
  for (const auto& x : list) out.push_back(x.id);
  return out;
}

TEST(SampleData, PersonaListsInOrder) {
  using V = std::vector<std::string>;
  struct Case {
    Persona p;
    V documents, folders, programs, requests, waiting;
  };
  const Case cases[] = {
      {Persona::fiveDocuments, {"budget", "recipe-box", "trip-plan", "reading-list", "invoice"}, {}, {}, {}, {}},
      {Persona::trustedFolder,
       {"todo", "budget"},
       {"notes", "journal", "clips"},
       {"todo-search"},
       {"req-todo"},
       {"w-req-todo"}},
      {Persona::servedFolder,
       {"index", "todo"},
       {"notes", "prototypes"},
       {"search-sh", "bluesky-studio", "wisp-search"},
       {},
       {"w-wisp-search"}},
      {Persona::syncedWithTeams,
       {"index", "pricing", "todo"},
       {"notes", "prototypes", "velmora", "design-team", "marketing"},
       {"todo-search", "search-sh"},
       {"req-todo"},
       {"w-conflict-index", "w-conflict-pricing", "w-req-todo"}},
      {Persona::localUser, {}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(model::RawValue(c.p)));
    const model::HostSnapshot s = Sample::snapshot(c.p);
    EXPECT_EQ(IDs(s.documents), c.documents);
    EXPECT_EQ(IDs(s.folders), c.folders);
    EXPECT_EQ(IDs(s.programs), c.programs);
    EXPECT_EQ(IDs(s.requests), c.requests);
    EXPECT_EQ(IDs(s.waiting), c.waiting);
  }
  EXPECT_EQ(IDs(Sample::servedFolder().installedApps), (V{"focus-timer", "daily-journal"}));
  EXPECT_TRUE(Sample::servedFolder().installedApps[1].missing);
}

TEST(SampleData, DocumentsFoldersAndTheirParents) {
  for (Persona p : model::AllCases<Persona>()) {
    for (const model::RecentDocument& d : Sample::snapshot(p).documents) {
      SCOPED_TRACE(d.id);
      const bool recipeBox = p == Persona::fiveDocuments && d.id == "recipe-box";
      EXPECT_EQ(d.fileMissing, recipeBox);
      EXPECT_EQ(d.versionsKept, recipeBox ? 9 : 0);
      EXPECT_TRUE(d.url.empty());
      EXPECT_FALSE(d.folderID);
    }
  }
  EXPECT_EQ(Sample::journal().parentID, "notes");
  EXPECT_EQ(Sample::clips().parentID, "notes");
  EXPECT_FALSE(Sample::notes().parentID);
  EXPECT_EQ(Sample::servedFolder().folders[0], Sample::notes());

  // Served folders are named under the dashboard's own host.
  EXPECT_EQ(Sample::addressSuffix, "." + std::string(strings::kDashboardHost) + ":1212");
  EXPECT_EQ(Sample::prototypes().address, "prototypes" + std::string(Sample::addressSuffix));
  const model::Folder velmora = *Sample::syncedWithTeams().folder("velmora");
  EXPECT_EQ(velmora.origin, model::FolderOrigin::account("velmora"));
  EXPECT_EQ(velmora.address, Sample::address("velmora"));
  const model::Folder marketing = *Sample::syncedWithTeams().folder("marketing");
  EXPECT_FALSE(marketing.onThisMac);
  EXPECT_TRUE(marketing.path.empty());
  EXPECT_EQ(Sample::localUser().moveFolders, Sample::localMoveFolders());
  EXPECT_TRUE(Sample::localUser().moveBlockers.localRunning);
}

TEST(SampleData, SyncedAccountAndItsKey) {
  const std::string& key = Sample::syncKey();
  ASSERT_EQ(key.size(), 21u);
  EXPECT_EQ(key.substr(0, 5), strings::kSyncKeyPrefix);
  for (char c : key.substr(5)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << key;
  EXPECT_EQ(Sample::keySuffix(), key.substr(17));

  const model::HostSnapshot& s = Sample::syncedWithTeams();
  EXPECT_TRUE(s.sync.connected);
  EXPECT_EQ(s.sync.keySuffix, Sample::keySuffix());
  EXPECT_EQ(s.sync.fullName, "Ada Pemberton");
  EXPECT_EQ(Sample::fullName.size(), 13u);
  EXPECT_EQ(s.preferences.yourName, "Ada");
  EXPECT_EQ(IDs(s.preferences.aiEditTools), (std::vector<std::string>{"claude", "codex", "agy", "custom"}));
  const model::AIEditTool& agy = s.preferences.aiEditTools[2];
  EXPECT_EQ(agy.effortsFor("gemini-4-neon").size(), 4u);
  EXPECT_EQ(agy.effortsFor("").size(), 3u);
  EXPECT_EQ(s.offline.bytes, 46 * 1024 * 1024);
  EXPECT_EQ(Sample::conflictsComingAlong(), 2);
}

TEST(SampleData, EveryRequestKindHasItsSample) {
  std::set<std::string> titles;
  for (ProgramRequest::Kind k : model::AllCases<ProgramRequest::Kind>()) {
    const std::string raw(model::RawValue(k));
    SCOPED_TRACE(raw);
    const Sample::RequestSample pair = Sample::request(k);
    EXPECT_EQ(pair.request.id, "req-sample-" + raw);
    EXPECT_EQ(pair.request.kind, k);
    EXPECT_EQ(pair.request.revision, 0);
    EXPECT_EQ(pair.item.id, "w-req-sample-" + raw);
    EXPECT_EQ(pair.item.kind, model::WaitingItem::Kind::programRequest);
    EXPECT_EQ(pair.item.subjectID, pair.request.id);
    EXPECT_EQ(pair.item.detail, pair.request.folder);
    EXPECT_FALSE(pair.item.seen);
    EXPECT_FALSE(pair.item.title.empty());
    titles.insert(pair.item.title);
    EXPECT_EQ(pair, Sample::request(k));
  }
  EXPECT_EQ(titles.size(), 14u);  // found, noFile and riskyFile share one title

  const Sample::RequestSample full = Sample::request(ProgramRequest::Kind::appFullAccess);
  EXPECT_EQ(full.item.title, strings::Request::fullAccessQuestion("Focus Timer", "/usr/bin/say \"Time is up\"", ""));
  EXPECT_EQ(full.request.action->size(), 25u);
  EXPECT_EQ(full.request.document, Sample::focusTimerDocument);
  const Sample::RequestSample ai = Sample::request(ProgramRequest::Kind::aiTools);
  EXPECT_EQ(ai.request.document, "field-notes.fernwick");
  EXPECT_EQ(ai.item.title, "field-notes.fernwick wants your AI agent to read a folder");
  const Sample::RequestSample unpinned = Sample::request(ProgramRequest::Kind::appUnpinned);
  ASSERT_EQ(unpinned.request.fixes->size(), 3u);
  EXPECT_EQ((*unpinned.request.fixes)[0].src, "https://cdn.example.net/chart@1.2.0/chart.js");
  EXPECT_EQ((*unpinned.request.fixes)[2].why, "http");
  const Sample::RequestSample caller = Sample::request(ProgramRequest::Kind::serviceCaller);
  EXPECT_EQ(caller.request.serviceWarning, strings::Request::serviceCallerFullAccessWarning);
  EXPECT_EQ(Sample::request(ProgramRequest::Kind::appCodeChange).request.loads,
            std::vector<std::string>{"cdn.example.net"});
}

// What a person reads in the sample names what this computer has.
TEST(SampleData, TextsNameWhatThisComputerHas) {
  std::vector<std::string> texts;
  for (Persona p : model::AllCases<Persona>()) {
    const model::HostSnapshot s = Sample::snapshot(p);
    for (const auto& f : s.folders) texts.insert(texts.end(), {f.status, f.path, f.lastSync});
    for (const auto& a : s.installedApps) texts.insert(texts.end(), {a.path, a.launcher});
    for (const auto& prog : s.programs) texts.push_back(prog.path);
    for (const auto& w : s.waiting) texts.push_back(w.title);
  }
  for (ProgramRequest::Kind k : model::AllCases<ProgramRequest::Kind>()) {
    const Sample::RequestSample pair = Sample::request(k);
    texts.insert(texts.end(), {pair.item.title, pair.request.detail, pair.request.serviceWarning.value_or("")});
  }
  for (const std::string& t : texts) {
    for (std::string_view word : {"Mac", "Finder", "~/Applications", ".app"}) {
      EXPECT_EQ(t.find(word), std::string::npos) << t;
    }
  }
}

TEST(SampleData, SmallValues) {
  EXPECT_EQ(Sample::servePaths.size(), 4u);
  EXPECT_EQ(Sample::trustCandidates().size(), 3u);
  EXPECT_EQ(Sample::trustCandidates()[0].documents, 23);
  ASSERT_EQ(Sample::history().size(), 4u);
  EXPECT_EQ(Sample::history()[1].detail, "changed by maria");
  EXPECT_EQ(Sample::teamDownloadSteps.back().files, Sample::teamDownloadTotal.files);
  EXPECT_EQ(Sample::teamDownloadSteps.back().size, Sample::teamDownloadTotal.size);
  EXPECT_EQ(&Sample::trustCandidates(), &Sample::trustCandidates());
}

}  // namespace
}  // namespace fernwick::app::sample
