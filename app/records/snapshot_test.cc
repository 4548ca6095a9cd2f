#include "app/records/snapshot.h"

#include <gtest/gtest.h>

#include <chrono>

#include "app/records/host_wire_coding.h"
#include "app/records/whole_snapshot_testing.h"

namespace fernwick::app::records {
namespace {

using coding::Failure;
using testing::Edited;
using testing::Whole;

using SnapshotPath = std::vector<std::string_view>;

base::Result<WireSnapshot> SnapshotRead(const json::Value& doc) {
  return HostWireCoding::Decode<WireSnapshot>(coding::WriteDocument(doc));
}

WireSnapshot SnapshotMustRead(const json::Value& doc) {
  auto r = SnapshotRead(doc);
  EXPECT_TRUE(r) << r.error().message();
  return r ? *r : WireSnapshot{};
}

// A request of this id, kind, revision and answers, with nothing else in it.
WireRequest RequestOf(std::string id, std::string kind, int64_t revision, std::vector<std::string> answers) {
  WireRequest r;
  r.id = std::move(id);
  r.kind = std::move(kind);
  r.revision = revision;
  r.answers = std::move(answers);
  return r;
}

// An installed app of these four texts, with nothing else in it.
WireInstalledApp AppOf(std::string id, std::string name, std::string path, std::string origin) {
  WireInstalledApp a;
  a.id = std::move(id);
  a.name = std::move(name);
  a.path = std::move(path);
  a.origin = std::move(origin);
  return a;
}

// a with an allowed list present but empty.
WireInstalledApp NoPowers(WireInstalledApp a) {
  a.allowed = std::vector<WireAllowedPower>{};
  return a;
}

TEST(WireSnapshot, TheWholeCraftedSnapshotReads) {
  auto whole = SnapshotRead(Whole());
  ASSERT_TRUE(whole) << whole.error().message();
  const WireSnapshot& s = *whole;
  EXPECT_EQ(s.v, 1);
  EXPECT_EQ(s.rev, 7);
  EXPECT_EQ(s.epoch, "00112233aabbccdd");
  EXPECT_EQ(s.host.os, "linux");
  EXPECT_EQ(s.documents.size(), 2u);
  EXPECT_EQ(s.folders.size(), 3u);

  ASSERT_EQ(s.programs.size(), 2u);
  EXPECT_EQ(s.programs[0].builtin, true);
  EXPECT_EQ(s.programs[1].builtin, std::nullopt);
  EXPECT_EQ(s.programs[1].on, std::nullopt);
  EXPECT_EQ(s.programs[1].removedDocuments, std::vector<std::string>{"/x.html"});

  ASSERT_EQ(s.requests.size(), 8u);
  const WireRequest& read = s.requests[0];
  EXPECT_EQ(read.kind, "folderRead");
  EXPECT_EQ(read.documentID, std::nullopt);
  EXPECT_EQ(read.answers, (std::vector<std::string>{"deny", "allow-once", "trust-folder"}));
  EXPECT_EQ(read.attention, 1);
  const WireRequest& install = s.requests[1];
  EXPECT_EQ(install.documentID, "2049:77");
  EXPECT_EQ(install.attention, 0);
  ASSERT_TRUE(install.codeChange.has_value());
  EXPECT_EQ(install.codeChange->held, std::vector<std::string>{"files"});
  EXPECT_EQ(install.codeChange->other, 2);
  EXPECT_EQ(install.clipboardBackground, false);
  ASSERT_TRUE(install.aiRead.has_value());
  EXPECT_EQ(install.aiRead->findings->at(0).line, 40);
  EXPECT_EQ(install.serviceOps, (std::vector<std::string>{"now", "zone"}));
  EXPECT_EQ(s.requests[2].target, "cmd+shift+t");
  EXPECT_EQ(s.requests[3].codeChange->diffCut, true);
  EXPECT_EQ(s.requests[4].action, "keep-running");
  ASSERT_TRUE(s.requests[5].fixes.has_value());
  EXPECT_EQ(s.requests[5].fixes->at(1).noVersion, true);
  EXPECT_EQ(s.requests[5].fixes->at(0).why, std::nullopt);
  EXPECT_EQ(s.requests[6].preferFile, false);
  EXPECT_EQ(s.requests[7].kind, "laterKind");
  EXPECT_EQ(s.requests[7].revision, INT64_MAX);
  EXPECT_TRUE(s.requests[7].answers.empty());
  EXPECT_EQ(s.requests[7].typed, std::nullopt);

  ASSERT_EQ(s.waiting.size(), 9u);
  EXPECT_EQ(s.waiting[0].id, "w-" + s.requests[0].id);
  EXPECT_EQ(s.waiting[0].subjectID, s.requests[0].id);
  EXPECT_EQ(s.waiting[1].pane, "programs");
  EXPECT_EQ(s.waiting[4].subjectID, std::nullopt);
  EXPECT_EQ(s.waiting[8].id, "w-service");
  EXPECT_EQ(s.counts.total, 6);
  EXPECT_EQ(s.counts.byPane.at("folders"), 4);
  EXPECT_EQ(s.counts.byPane.size(), 6u);
  EXPECT_TRUE(s.counts.dot);

  EXPECT_EQ(s.update.ready, "2.4.0");
  EXPECT_EQ(s.update.checkedAt, base::FromUnixSeconds(1740821405));
  EXPECT_EQ(s.update.downloadURL, "");
  ASSERT_TRUE(s.update.lastCheck.has_value());
  EXPECT_EQ(s.update.lastCheck->at, base::FromUnixSeconds(1740821405) + std::chrono::milliseconds(250));
  EXPECT_EQ(s.update.lastCheck->result, "found");

  EXPECT_EQ(s.recoveredChanges, 0);
  ASSERT_TRUE(s.readAccess.has_value());
  EXPECT_EQ(s.readAccess->at(0).place, "~/data");
  EXPECT_TRUE(s.readAccess->at(1).pages.empty());
  EXPECT_EQ(s.deniedDocuments, (std::vector<std::string>{"b.html", "/home/a/c.html"}));

  ASSERT_TRUE(s.installedApps.has_value());
  ASSERT_EQ(s.installedApps->size(), 2u);
  const WireInstalledApp& tea = (*s.installedApps)[0];
  EXPECT_EQ(tea.launcher, "/home/a/.local/share/applications/tea.desktop");
  EXPECT_EQ(tea.kept->at(1).kind, "file");
  ASSERT_EQ(tea.activity->size(), 6u);
  EXPECT_EQ(tea.activity->at(0).exit, 0);
  EXPECT_EQ(tea.activity->at(0).ms, 9007199254740993);
  EXPECT_EQ(tea.activity->at(0).argv, (std::vector<std::string>{"ls", "-l", "…"}));
  EXPECT_EQ(tea.activity->at(1).argv, std::vector<std::string>{});
  EXPECT_EQ(tea.activity->at(1).exit, std::nullopt);
  EXPECT_EQ(tea.activity->at(2).trashed, 2);
  EXPECT_EQ(tea.activity->at(4).follow, false);
  EXPECT_EQ(tea.activity->at(5).at, "yesterday");
  EXPECT_EQ(tea.clipboardReads, 4);
  ASSERT_TRUE(tea.allowed.has_value());
  EXPECT_EQ(tea.allowed->at(0).scope, "cmd+shift+t");
  EXPECT_EQ(tea.allowed->at(1).scope, std::nullopt);
  EXPECT_EQ(tea.shared, (WireFolderShared{"Corvanta", false}));
  const WireInstalledApp& clock = (*s.installedApps)[1];
  EXPECT_EQ(clock.launcher, "");
  EXPECT_TRUE(clock.missing);
  EXPECT_EQ(clock.shared, std::nullopt);
  EXPECT_EQ(clock.allowed, std::vector<WireAllowedPower>{});
  EXPECT_EQ(clock.serviceStatus, "failed");
  EXPECT_EQ(clock.serviceKeepRunning, true);

  ASSERT_TRUE(s.runningNow.has_value());
  EXPECT_EQ(s.runningNow->at(0).appID, "a1b2c3d4e5f60718");
  EXPECT_EQ(s.runningNow->at(0).engine, std::nullopt);
  EXPECT_EQ(s.runningNow->at(1).engine, "claude");
  EXPECT_EQ(s.runningNow->at(2).stopNotice, false);
  EXPECT_EQ(s.runningNow->at(2).label, std::nullopt);
  EXPECT_EQ(s.pageGrants->at(0).typed, true);
  EXPECT_EQ(s.pageGrants->at(1).answer, "never");
  EXPECT_EQ(s.serviceGrants->at(1).serviceID, "0011223344556677");
  EXPECT_EQ(s.serviceGrants->at(1).callerOrigin, "app:a1b2c3d4e5f60718");
  EXPECT_EQ(s.newApp, (WireNewAppRun{"a tea timer", "2025-03-01T09:30:05Z"}));
  EXPECT_EQ(s.notice, "Tea Timer was updated.");
  EXPECT_EQ(s.programsRetiredNotice, true);
  ASSERT_TRUE(s.linkedFiles.has_value());
  EXPECT_EQ(s.linkedFiles->at(0).programLabel, "Claude Code");
  EXPECT_EQ(s.linkedFiles->at(1).kind, "zed");
  EXPECT_TRUE(s.move.has_value());
  EXPECT_TRUE(s.offline.has_value());
  EXPECT_TRUE(s.fileTypes.has_value());
}

TEST(WireSnapshot, WrittenAndReadAgainIsEqual) {
  auto whole = SnapshotRead(Whole());
  ASSERT_TRUE(whole) << whole.error().message();
  const WireSnapshot& s = *whole;
  std::string text = HostWireCoding::Encode(s);
  auto again = HostWireCoding::Decode<WireSnapshot>(text);
  ASSERT_TRUE(again) << again.error().message();
  // Everything comes back exactly, the instant written with more than
  // milliseconds among it.
  EXPECT_EQ(*again, s);
  EXPECT_EQ(HostWireCoding::Encode(*again), text);

  // The keys come in the record's order, and no key of a later core is kept.
  auto doc = coding::ParseDocument(text);
  ASSERT_TRUE(doc);
  std::vector<std::string> keys;
  for (const json::Member& m : doc->object()) keys.push_back(m.key);
  const std::vector<std::string> order = {
      "v", "rev", "epoch", "host", "documents", "folders", "programs", "requests", "waiting", "counts", "sync",
      "update", "preferences", "move", "recoveredChanges", "fileTypes", "readAccess", "deniedDocuments",
      "installedApps", "runningNow", "pageGrants", "serviceGrants", "newApp", "notice", "offline",
      "programsRetiredNotice", "linkedFiles"};
  EXPECT_EQ(keys, order);
}

// The whole snapshot copied, copy-assigned over a snapshot that holds other
// values, over itself, moved and move-assigned is still the whole snapshot.
TEST(WireSnapshot, CopiedAndAssignedStaysWhole) {
  auto whole = SnapshotRead(Whole());
  ASSERT_TRUE(whole) << whole.error().message();
  const WireSnapshot& s = *whole;
  const std::string text = HostWireCoding::Encode(s);

  WireSnapshot copy(s);
  EXPECT_EQ(copy, s);
  WireSnapshot other;
  other.rev = s.rev + 1;
  other.epoch = "other";
  other.documents.resize(5);
  EXPECT_NE(other, s);
  other = s;
  EXPECT_EQ(other, s);
  const WireSnapshot& same = other;
  other = same;
  EXPECT_EQ(other, s);
  WireSnapshot moved(std::move(copy));
  EXPECT_EQ(moved, s);
  WireSnapshot moveAssigned;
  moveAssigned = std::move(moved);
  EXPECT_EQ(HostWireCoding::Encode(moveAssigned), text);
}

struct SnapshotFailCase {
  std::string_view name;
  SnapshotPath path;
  std::optional<std::string_view> value;  // nothing: the member is removed
  Failure kind;
  std::string_view at;
};

TEST(WireSnapshot, OneBadMemberFailsTheWholeDocument) {
  const SnapshotFailCase cases[] = {
      // The snapshot's own members.
      {"v missing", {"v"}, std::nullopt, Failure::kKeyNotFound, "v"},
      {"rev as text", {"rev"}, "\"7\"", Failure::kTypeMismatch, "rev"},
      {"epoch null", {"epoch"}, "null", Failure::kValueNotFound, "epoch"},
      {"waiting missing", {"waiting"}, std::nullopt, Failure::kKeyNotFound, "waiting"},
      {"documents null", {"documents"}, "null", Failure::kValueNotFound, "documents"},
      {"programs missing", {"programs"}, std::nullopt, Failure::kKeyNotFound, "programs"},
      {"requests null", {"requests"}, "null", Failure::kValueNotFound, "requests"},
      {"counts missing", {"counts"}, std::nullopt, Failure::kKeyNotFound, "counts"},
      {"update missing", {"update"}, std::nullopt, Failure::kKeyNotFound, "update"},
      {"recoveredChanges as text", {"recoveredChanges"}, "\"0\"", Failure::kTypeMismatch, "recoveredChanges"},
      {"deniedDocuments element a number", {"deniedDocuments"}, R"(["a",1])", Failure::kTypeMismatch,
       "deniedDocuments[1]"},
      {"notice a number", {"notice"}, "1", Failure::kTypeMismatch, "notice"},
      {"programsRetiredNotice as text", {"programsRetiredNotice"}, "\"true\"", Failure::kTypeMismatch,
       "programsRetiredNotice"},
      {"installedApps an object", {"installedApps"}, "{}", Failure::kTypeMismatch, "installedApps"},
      // Requests.
      {"request without answers", {"requests", "[0]", "answers"}, std::nullopt, Failure::kKeyNotFound,
       "requests[0].answers"},
      {"answers null", {"requests", "[0]", "answers"}, "null", Failure::kValueNotFound, "requests[0].answers"},
      {"answers element a number", {"requests", "[0]", "answers"}, R"(["deny",2])", Failure::kTypeMismatch,
       "requests[0].answers[1]"},
      {"revision 2^63", {"requests", "[0]", "revision"}, "9223372036854775808", Failure::kDataCorrupted,
       "requests[0].revision"},
      {"attention 2^63", {"requests", "[0]", "attention"}, "9223372036854775808", Failure::kDataCorrupted,
       "requests[0].attention"},
      {"revision null", {"requests", "[0]", "revision"}, "null", Failure::kValueNotFound, "requests[0].revision"},
      {"request without document", {"requests", "[2]", "document"}, std::nullopt, Failure::kKeyNotFound,
       "requests[2].document"},
      {"documentID a number", {"requests", "[1]", "documentID"}, "5", Failure::kTypeMismatch,
       "requests[1].documentID"},
      {"codeChange without held", {"requests", "[1]", "codeChange", "held"}, std::nullopt, Failure::kKeyNotFound,
       "requests[1].codeChange.held"},
      {"fix without action", {"requests", "[5]", "fixes", "[1]", "action"}, std::nullopt, Failure::kKeyNotFound,
       "requests[5].fixes[1].action"},
      {"aiRead without state", {"requests", "[1]", "aiRead", "state"}, std::nullopt, Failure::kKeyNotFound,
       "requests[1].aiRead.state"},
      {"finding line as text", {"requests", "[1]", "aiRead", "findings", "[0]", "line"}, "\"40\"",
       Failure::kTypeMismatch, "requests[1].aiRead.findings[0].line"},
      {"typed as text", {"requests", "[1]", "typed"}, "\"true\"", Failure::kTypeMismatch, "requests[1].typed"},
      {"serviceOps one text", {"requests", "[6]", "serviceOps"}, "\"now\"", Failure::kTypeMismatch,
       "requests[6].serviceOps"},
      // Waiting items, counts, programs.
      {"waiting item without seen", {"waiting", "[3]", "seen"}, std::nullopt, Failure::kKeyNotFound,
       "waiting[3].seen"},
      {"waiting item pane null", {"waiting", "[0]", "pane"}, "null", Failure::kValueNotFound, "waiting[0].pane"},
      {"subjectID a number", {"waiting", "[0]", "subjectID"}, "1", Failure::kTypeMismatch, "waiting[0].subjectID"},
      {"byPane null", {"counts", "byPane"}, "null", Failure::kValueNotFound, "counts.byPane"},
      {"byPane member 1.5", {"counts", "byPane", "sync"}, "1.5", Failure::kDataCorrupted, "counts.byPane.sync"},
      {"byPane member as text", {"counts", "byPane", "sync"}, "\"1\"", Failure::kTypeMismatch,
       "counts.byPane.sync"},
      {"counts without dot", {"counts", "dot"}, std::nullopt, Failure::kKeyNotFound, "counts.dot"},
      {"total 2^63", {"counts", "total"}, "9223372036854775808", Failure::kDataCorrupted, "counts.total"},
      {"allowedDocuments null", {"programs", "[0]", "allowedDocuments"}, "null", Failure::kValueNotFound,
       "programs[0].allowedDocuments"},
      {"removedDocuments missing", {"programs", "[1]", "removedDocuments"}, std::nullopt, Failure::kKeyNotFound,
       "programs[1].removedDocuments"},
      {"builtin as text", {"programs", "[0]", "builtin"}, "\"yes\"", Failure::kTypeMismatch, "programs[0].builtin"},
      // The update.
      {"update without finishing", {"update", "finishing"}, std::nullopt, Failure::kKeyNotFound,
       "update.finishing"},
      {"current null", {"update", "current"}, "null", Failure::kValueNotFound, "update.current"},
      {"checkedAt no date", {"update", "checkedAt"}, "\"yesterday\"", Failure::kDataCorrupted, "update.checkedAt"},
      {"checking as text", {"update", "checking"}, "\"false\"", Failure::kTypeMismatch, "update.checking"},
      {"downloadURL a number", {"update", "downloadURL"}, "1", Failure::kTypeMismatch, "update.downloadURL"},
      {"lastCheck without result", {"update", "lastCheck", "result"}, std::nullopt, Failure::kKeyNotFound,
       "update.lastCheck.result"},
      {"lastCheck at no date", {"update", "lastCheck", "at"}, "\"2025-03-01\"", Failure::kDataCorrupted,
       "update.lastCheck.at"},
      // Installed apps.
      {"app without missing", {"installedApps", "[0]", "missing"}, std::nullopt, Failure::kKeyNotFound,
       "installedApps[0].missing"},
      {"app origin null", {"installedApps", "[1]", "origin"}, "null", Failure::kValueNotFound,
       "installedApps[1].origin"},
      {"launcher 5", {"installedApps", "[0]", "launcher"}, "5", Failure::kTypeMismatch, "installedApps[0].launcher"},
      {"launcher a list", {"installedApps", "[1]", "launcher"}, "[]", Failure::kTypeMismatch,
       "installedApps[1].launcher"},
      {"kept root without kind", {"installedApps", "[0]", "kept", "[1]", "kind"}, std::nullopt,
       Failure::kKeyNotFound, "installedApps[0].kept[1].kind"},
      {"never an object", {"installedApps", "[0]", "never"}, "{}", Failure::kTypeMismatch, "installedApps[0].never"},
      {"clipboardReads as text", {"installedApps", "[0]", "clipboardReads"}, "\"4\"", Failure::kTypeMismatch,
       "installedApps[0].clipboardReads"},
      {"fullAccess a number", {"installedApps", "[0]", "fullAccess"}, "1", Failure::kTypeMismatch,
       "installedApps[0].fullAccess"},
      {"allowed power without power", {"installedApps", "[0]", "allowed", "[1]", "power"}, std::nullopt,
       Failure::kKeyNotFound, "installedApps[0].allowed[1].power"},
      {"shared without service", {"installedApps", "[0]", "shared", "service"}, std::nullopt,
       Failure::kKeyNotFound, "installedApps[0].shared.service"},
      {"serviceOps element null", {"installedApps", "[1]", "serviceOps"}, R"(["now",null])",
       Failure::kValueNotFound, "installedApps[1].serviceOps[1]"},
      {"activity without at", {"installedApps", "[0]", "activity", "[5]", "at"}, std::nullopt,
       Failure::kKeyNotFound, "installedApps[0].activity[5].at"},
      {"activity kind null", {"installedApps", "[1]", "activity", "[0]", "kind"}, "null", Failure::kValueNotFound,
       "installedApps[1].activity[0].kind"},
      {"ms as text", {"installedApps", "[0]", "activity", "[0]", "ms"}, "\"12\"", Failure::kTypeMismatch,
       "installedApps[0].activity[0].ms"},
      {"argv one text", {"installedApps", "[0]", "activity", "[1]", "argv"}, "\"ls\"", Failure::kTypeMismatch,
       "installedApps[0].activity[1].argv"},
      {"typed 1", {"installedApps", "[0]", "activity", "[4]", "typed"}, "1", Failure::kTypeMismatch,
       "installedApps[0].activity[4].typed"},
      {"reads with a fraction", {"installedApps", "[0]", "activity", "[2]", "reads"}, "2.5", Failure::kDataCorrupted,
       "installedApps[0].activity[2].reads"},
      {"exit with a fraction", {"installedApps", "[0]", "activity", "[0]", "exit"}, "0.5", Failure::kDataCorrupted,
       "installedApps[0].activity[0].exit"},
      {"new app without started", {"newApp", "started"}, std::nullopt, Failure::kKeyNotFound, "newApp.started"},
      // Running items and grants.
      {"appID in place of appId", {"runningNow", "[0]"},
       R"({"id":"u1","appID":"a1","appName":"Tea","kind":"command","started":"x"})", Failure::kKeyNotFound,
       "runningNow[0].appId"},
      {"running item without started", {"runningNow", "[1]", "started"}, std::nullopt, Failure::kKeyNotFound,
       "runningNow[1].started"},
      {"engine a number", {"runningNow", "[1]", "engine"}, "1", Failure::kTypeMismatch, "runningNow[1].engine"},
      {"stopNotice as text", {"runningNow", "[0]", "stopNotice"}, "\"true\"", Failure::kTypeMismatch,
       "runningNow[0].stopNotice"},
      {"page grant without typed", {"pageGrants", "[1]", "typed"}, std::nullopt, Failure::kKeyNotFound,
       "pageGrants[1].typed"},
      {"page grant owner null", {"pageGrants", "[0]", "owner"}, "null", Failure::kValueNotFound,
       "pageGrants[0].owner"},
      {"serviceID in place of serviceId", {"serviceGrants", "[0]"},
       R"({"id":"s1","serviceID":"x","serviceName":"C","callerOrigin":"app:1","callerLabel":"T","answer":"allow",
       "at":"x"})",
       Failure::kKeyNotFound, "serviceGrants[0].serviceId"},
      {"service grant without at", {"serviceGrants", "[1]", "at"}, std::nullopt, Failure::kKeyNotFound,
       "serviceGrants[1].at"},
      // Linked files and read access.
      {"read grant without folder", {"readAccess", "[0]", "folder"}, std::nullopt, Failure::kKeyNotFound,
       "readAccess[0].folder"},
      {"pages null", {"readAccess", "[1]", "pages"}, "null", Failure::kValueNotFound, "readAccess[1].pages"},
      {"pages element a number", {"readAccess", "[0]", "pages"}, R"(["/a.html",3])", Failure::kTypeMismatch,
       "readAccess[0].pages[1]"},
      {"linked file without createdAt", {"linkedFiles", "[0]", "createdAt"}, std::nullopt, Failure::kKeyNotFound,
       "linkedFiles[0].createdAt"},
      {"programLabel null", {"linkedFiles", "[1]", "programLabel"}, "null", Failure::kValueNotFound,
       "linkedFiles[1].programLabel"},
  };
  for (const SnapshotFailCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = SnapshotRead(Edited(Whole(), c.path, c.value));
    ASSERT_FALSE(r);
    EXPECT_EQ(coding::FailureOf(r.error()), c.kind) << r.error().message();
    EXPECT_NE(r.error().message().find(fmt::format(" at {}: ", c.at)), std::string::npos) << r.error().message();
  }
}

TEST(WireSnapshot, EdgesThatRead) {
  struct Case {
    std::string_view name;
    SnapshotPath path;
    std::optional<std::string_view> value;
    bool (*holds)(const WireSnapshot&);
  };
  const Case cases[] = {
      {"v 2", {"v"}, "2", [](const WireSnapshot& s) { return s.v == 2; }},
      {"move null", {"move"}, "null", [](const WireSnapshot& s) { return !s.move.has_value(); }},
      {"a request of its nine required keys", {"requests", "[0]"},
       R"({"id":"r","kind":"folderRead","revision":1,"document":"","program":"","folder":"","path":"","detail":"",
        "answers":["deny"]})",
       [](const WireSnapshot& s) {
         const WireRequest& r = s.requests[0];
         const WireRequest bare = RequestOf("r", "folderRead", 1, {"deny"});
         return r == bare && !r.attention && !r.typed && !r.service && !r.preferFile && !r.documentID;
       }},
      {"answers []", {"requests", "[0]", "answers"}, "[]",
       [](const WireSnapshot& s) { return s.requests[0].answers.empty(); }},
      {"codeChange null", {"requests", "[1]", "codeChange"}, "null",
       [](const WireSnapshot& s) { return !s.requests[1].codeChange.has_value(); }},
      {"byPane {}", {"counts", "byPane"}, "{}", [](const WireSnapshot& s) { return s.counts.byPane.empty(); }},
      {"waiting pane programs", {"waiting", "[0]", "pane"}, "\"programs\"",
       [](const WireSnapshot& s) { return s.waiting[0].pane == "programs" && s.waiting[0].kind == "programRequest"; }},
      {"a waiting kind of a later core", {"waiting", "[0]", "kind"}, "\"later\"",
       [](const WireSnapshot& s) { return s.waiting[0].kind == "later"; }},
      {"an installed app of five keys", {"installedApps", "[0]"},
       R"({"id":"a","name":"A","path":"/a.html","missing":false,"origin":"mine"})",
       [](const WireSnapshot& s) {
         return s.installedApps->at(0) ==
                AppOf("a", "A", "/a.html", "mine");
       }},
      {"launcher missing", {"installedApps", "[0]", "launcher"}, std::nullopt,
       [](const WireSnapshot& s) { return s.installedApps->at(0).launcher.empty(); }},
      {"kept missing", {"installedApps", "[0]", "kept"}, std::nullopt,
       [](const WireSnapshot& s) { return !s.installedApps->at(0).kept.has_value(); }},
      {"allowed missing", {"installedApps", "[0]", "allowed"}, std::nullopt,
       [](const WireSnapshot& s) { return !s.installedApps->at(0).allowed.has_value(); }},
      {"an activity of at and kind only", {"installedApps", "[0]", "activity"},
       R"([{"at":"2025-03-01T09:30:05Z","kind":"claim"}])",
       [](const WireSnapshot& s) {
         return s.installedApps->at(0).activity == std::vector<WireAppActivity>{{.at = "2025-03-01T09:30:05Z",
                                                                                 .kind = "claim"}};
       }},
      {"new app started no date", {"newApp", "started"}, "\"now-ish\"",
       [](const WireSnapshot& s) { return s.newApp->started == "now-ish"; }},
      {"update of its three required keys", {"update"}, R"({"current":"1.0","automatic":false,"finishing":true})",
       [](const WireSnapshot& s) {
         return s.update == WireUpdateState{.current = "1.0", .automatic = false, .finishing = true};
       }},
      {"update result of a later core", {"update", "lastCheck", "result"}, "\"skipped\"",
       [](const WireSnapshot& s) { return s.update.lastCheck->result == "skipped"; }},
      {"a running item of five keys", {"runningNow", "[0]"},
       R"({"id":"u","appId":"a","appName":"A","kind":"later","started":"x"})",
       [](const WireSnapshot& s) {
         const WireRunningItem& r = s.runningNow->at(0);
         return r.kind == "later" && !r.engine && !r.label && !r.stopNotice;
       }},
      {"an action list with no actions in place of notice", {"notice"}, std::nullopt,
       [](const WireSnapshot& s) { return !s.notice.has_value(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = SnapshotRead(Edited(Whole(), c.path, c.value));
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_TRUE(c.holds(*r));
  }
}

TEST(WireSnapshot, OptionalMembersMissingOrNullAreAbsentAndLeftOut) {
  json::Value none = Whole();
  for (std::string_view key : testing::kOptionalKeys) none = Edited(std::move(none), {key}, std::nullopt);
  WireSnapshot s = SnapshotMustRead(none);
  EXPECT_FALSE(s.move || s.recoveredChanges || s.fileTypes || s.readAccess || s.deniedDocuments ||
               s.installedApps || s.runningNow || s.pageGrants || s.serviceGrants || s.newApp || s.notice ||
               s.offline || s.programsRetiredNotice || s.linkedFiles);
  json::Value nulls = Whole();
  for (std::string_view key : testing::kOptionalKeys) nulls = Edited(std::move(nulls), {key}, "null");
  EXPECT_EQ(SnapshotMustRead(nulls), s);

  // Written: the 13 required members and move as null, nothing else.
  auto doc = coding::ParseDocument(HostWireCoding::Encode(s));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->object().size(), 14u);
  ASSERT_NE(doc->object().Find("move"), nullptr);
  EXPECT_TRUE(doc->object().Find("move")->IsNull());

  // Empty lists are present, not absent, and are written back.
  json::Value empty = Whole();
  for (std::string_view key : {"readAccess", "deniedDocuments", "installedApps", "runningNow", "pageGrants",
                               "serviceGrants", "linkedFiles"}) {
    empty = Edited(std::move(empty), {key}, "[]");
  }
  WireSnapshot e = SnapshotMustRead(empty);
  EXPECT_EQ(e.linkedFiles, std::vector<WireLinkedFile>{});
  EXPECT_EQ(e.installedApps, std::vector<WireInstalledApp>{});
  EXPECT_NE(HostWireCoding::Encode(e).find(R"("serviceGrants":[])"), std::string::npos);
}

TEST(WireSnapshot, EachRecordWritesByItsOwnRules) {
  struct Case {
    std::string_view name;
    std::string text;
    std::string_view want;
  };
  const Case cases[] = {
      {"request: documentID always",
       HostWireCoding::Encode(RequestOf("r", "k", 1, {})),
       R"({"id":"r","kind":"k","revision":1,"documentID":null,"document":"","program":"","folder":"","path":"",)"
       R"("detail":"","answers":[]})"},
      {"waiting item: subjectID always", HostWireCoding::Encode(WireWaitingItem{.id = "w-1", .kind = "conflict"}),
       R"({"id":"w-1","kind":"conflict","pane":"","earnsDot":false,"seen":false,"title":"","detail":"",)"
       R"("subjectID":null})"},
      {"program: builtin and on only when present", HostWireCoding::Encode(WireProgram{.id = "p", .on = false}),
       R"({"id":"p","name":"","path":"","fileMissing":false,"allowedDocuments":[],"allTrustedFolders":false,)"
       R"("removedDocuments":[],"on":false})"},
      {"counts: all three", HostWireCoding::Encode(WireCounts{}), R"({"total":0,"byPane":{},"dot":false})"},
      {"update: ready, checkedAt and lastCheck as null, the rest left out",
       HostWireCoding::Encode(WireUpdateState{.current = "1", .automatic = true}),
       R"({"current":"1","ready":null,"checkedAt":null,"automatic":true,"finishing":false,"lastCheck":null})"},
      {"update: empty texts present",
       HostWireCoding::Encode(WireUpdateState{.current = "1", .checking = false, .downloadURL = "", .downloading = ""}),
       R"({"current":"1","ready":null,"checkedAt":null,"automatic":false,"finishing":false,"checking":false,)"
       R"("downloadURL":"","downloading":"","lastCheck":null})"},
      {"installed app: launcher and shared always",
       HostWireCoding::Encode(AppOf("a", "A", "/a", "mine")),
       R"({"id":"a","name":"A","path":"/a","missing":false,"origin":"mine","launcher":"","shared":null})"},
      {"installed app: allowed [] stays",
       HostWireCoding::Encode(NoPowers(AppOf("a", "", "", ""))),
       R"({"id":"a","name":"","path":"","missing":false,"origin":"","launcher":"","allowed":[],"shared":null})"},
      {"allowed power: scope only when present", HostWireCoding::Encode(WireAllowedPower{.power = "ai"}),
       R"({"power":"ai"})"},
      {"activity: exit 0 and argv [] present",
       HostWireCoding::Encode(WireAppActivity{.at = "x", .kind = "command", .argv = std::vector<std::string>{},
                                              .exit = 0}),
       R"({"at":"x","kind":"command","argv":[],"exit":0})"},
      {"running item: appId, no engine or label, stopNotice false",
       HostWireCoding::Encode(WireRunningItem{.id = "u", .appID = "a", .appName = "A", .kind = "menu-bar",
                                              .started = "s", .stopNotice = false}),
       R"({"id":"u","appId":"a","appName":"A","kind":"menu-bar","started":"s","stopNotice":false})"},
      {"service grant: serviceId",
       HostWireCoding::Encode(WireServiceGrant{.id = "s", .serviceID = "x", .answer = "allow"}),
       R"({"id":"s","serviceId":"x","serviceName":"","callerOrigin":"","callerLabel":"","answer":"allow","at":""})"},
      {"read access: pages [] kept", HostWireCoding::Encode(WireReadAccess{.id = "g", .folder = "/f", .place = "/f"}),
       R"({"id":"g","folder":"/f","place":"/f","pages":[]})"},
      {"action: class", HostWireCoding::Encode(WireAction{.type = "folder.serve", .actionClass = "folder"}),
       R"({"type":"folder.serve","class":"folder"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.text, c.want);
  }
}

TEST(WireSnapshot, EqualityByContent) {
  auto whole = SnapshotRead(Whole());
  ASSERT_TRUE(whole) << whole.error().message();
  const WireSnapshot& s = *whole;
  // byPane is a map: the order of its members on the wire does not count.
  WireSnapshot reordered = SnapshotMustRead(
      Edited(Whole(), {"counts", "byPane"}, R"({"ai":0,"apps":0,"advanced":1,"sync":1,"programs":1,"folders":4})"));
  EXPECT_EQ(reordered, s);
  // Lists count in order: answers, activity entries, pages.
  EXPECT_NE(SnapshotMustRead(Edited(Whole(), {"requests", "[0]", "answers"}, R"(["allow-once","deny","trust-folder"])")), s);
  json::Value swapped = Whole();
  json::Value* activity = testing::Step(
      testing::Step(testing::Step(testing::Step(&swapped, "installedApps"), "[0]"), "activity"), "[0]");
  ASSERT_NE(activity, nullptr);
  std::swap(swapped.object().Find("installedApps")->array()[0].object().Find("activity")->array()[0],
            swapped.object().Find("installedApps")->array()[0].object().Find("activity")->array()[1]);
  EXPECT_NE(SnapshotMustRead(swapped), s);
  EXPECT_NE(SnapshotMustRead(Edited(Whole(), {"readAccess", "[0]", "pages"}, R"(["/home/a/notes/plan.html","/home/a/notes/a.html"])")),
            s);
  // Absent equals only absent: follow false against no follow, attention 0
  // against none, an empty downloadURL against none.
  EXPECT_NE(SnapshotMustRead(Edited(Whole(), {"installedApps", "[0]", "activity", "[4]", "follow"}, std::nullopt)), s);
  EXPECT_NE(SnapshotMustRead(Edited(Whole(), {"requests", "[1]", "attention"}, std::nullopt)), s);
  EXPECT_NE(SnapshotMustRead(Edited(Whole(), {"update", "downloadURL"}, std::nullopt)), s);
  // Instants compare exactly: a millisecond apart is another state.
  EXPECT_NE(SnapshotMustRead(Edited(Whole(), {"update", "checkedAt"}, "\"2025-03-01T09:30:05.001Z\"")), s);
  EXPECT_EQ(SnapshotMustRead(Edited(Whole(), {"update", "checkedAt"}, "\"2025-03-01T11:30:05+02:00\"")), s);
}

TEST(WireEvent, LinesOfTheStream) {
  auto line = [](std::string_view text) { return HostWireCoding::Decode<WireEvent>(text); };
  auto bye = line(R"({"type":"bye","reason":"quit"})");
  ASSERT_TRUE(bye) << bye.error().message();
  EXPECT_EQ(bye->type, "bye");
  EXPECT_EQ(bye->reason, "quit");
  EXPECT_FALSE(bye->snapshot.has_value());

  auto open = line(R"({"type":"openURL","id":"n1","kind":"","folderID":null,"name":"","detail":"http://a.localhost/"})");
  ASSERT_TRUE(open) << open.error().message();
  EXPECT_EQ(open->folderID, std::nullopt);
  EXPECT_EQ(open->detail, "http://a.localhost/");
  EXPECT_EQ(open->name, "");

  auto restart =
      line(R"({"type":"restartToUpdate","id":"u1","kind":"","folderID":null,"name":"","detail":"","later":[1]})");
  ASSERT_TRUE(restart) << restart.error().message();
  EXPECT_EQ(restart->kind, "");

  for (std::string_view kind :
       {"conflict", "keyStopped", "addedToTeam", "scriptsNotFixed", "newAppFailed", "appFirstCommandAfterEdit"}) {
    SCOPED_TRACE(kind);
    auto notice = line(fmt::format(R"({{"type":"notice","id":"n","kind":"{}","folderID":"f2","name":"a.html",)"
                                   R"("detail":"d"}})",
                                   kind));
    ASSERT_TRUE(notice) << notice.error().message();
    EXPECT_EQ(notice->kind, kind);
    EXPECT_EQ(notice->folderID, "f2");
  }

  json::Value snapshot_line = json::Value(json::Object());
  snapshot_line.object().Set("type", json::Value(std::string("snapshot")));
  snapshot_line.object().Set("rev", json::Value(8LL));
  snapshot_line.object().Set("snapshot", Whole());
  auto snap = line(coding::WriteDocument(snapshot_line));
  ASSERT_TRUE(snap) << snap.error().message();
  ASSERT_TRUE(snap->snapshot.has_value());
  EXPECT_EQ(snap->rev, 8);
  EXPECT_EQ(snap->snapshot->rev, 7);
  EXPECT_EQ(*snap->snapshot, SnapshotMustRead(Whole()));

  // A line without its type, or with a snapshot that fails, fails as a whole.
  struct Bad {
    std::string text;
    std::string_view at;
  };
  snapshot_line.object().Set("snapshot", Edited(Whole(), {"waiting"}, std::nullopt));
  const Bad bad[] = {
      {R"({"reason":"quit"})", "type"},
      {R"({"type":null})", "type"},
      {R"({"type":"ping","rev":"1"})", "rev"},
      {R"({"type":"notice","detail":5})", "detail"},
      {coding::WriteDocument(snapshot_line), "snapshot.waiting"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.text.substr(0, 80));
    auto r = line(b.text);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message().find(fmt::format(" at {}: ", b.at)), std::string::npos) << r.error().message();
  }
}

TEST(WireActionList, ReadsWholeOrFails) {
  auto empty = HostWireCoding::Decode<WireActionList>(R"({"v":1,"actions":[]})");
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_TRUE(empty->actions.empty());
  auto two = HostWireCoding::Decode<WireActionList>(
      R"({"v":1,"actions":[{"type":"folder.serve","class":"folder"},{"type":"app.quit","class":"app","x":1}]})");
  ASSERT_TRUE(two) << two.error().message();
  ASSERT_EQ(two->actions.size(), 2u);
  EXPECT_EQ(two->actions[1], (WireAction{"app.quit", "app"}));
  EXPECT_EQ(HostWireCoding::Encode(*two),
            R"({"v":1,"actions":[{"type":"folder.serve","class":"folder"},{"type":"app.quit","class":"app"}]})");

  const std::string_view bad[] = {
      R"({"v":1,"actions":[{"type":"folder.serve"}]})",
      R"({"v":1,"actions":[{"type":"folder.serve","class":null}]})",
      R"({"v":1})",
      R"({"actions":[]})",
      R"({"v":1,"actions":null})",
  };
  for (std::string_view text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(HostWireCoding::Decode<WireActionList>(text));
  }
}

}  // namespace
}  // namespace fernwick::app::records
