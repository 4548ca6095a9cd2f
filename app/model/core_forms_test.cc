// The five value-model records that the core program's shell records carry
// (a folder's first-download progress, and a question's code change, script
// fixes and AI read), read from members written the way the core writes
// them: its own key order, optional keys left out when empty or false, and
// the record's other members around them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/folder.h"
#include "app/model/installed_app.h"
#include "app/model/program_request.h"
#include "app/model/round_trip_testing.h"

namespace fernwick::app::model {
namespace {

using coding::Failure;
using checks::MustRead;

// The member at `key` of the record in `text`, read as a T with its path in
// the record (so failures name "download.bytesTotal" and the like).
template <class T>
base::Result<T> ReadMember(std::string_view text, std::string_view key) {
  json::Value record = TRY(coding::ParseDocument(text));
  const json::Object* o = TRY(coding::DecodeObject(record, coding::Path()));
  return coding::Required<T>(*o, key, coding::Path());
}

// A folder's sync record as the core writes it, around a given download.
std::string FolderSync(std::string_view download) {
  return std::string(R"({"state":"syncing","files":0,"lastFinishedAt":null,"uploadedToday":0,)") +
         R"("downloadedToday":3,"role":"owner","download":)" + std::string(download) + "}";
}

TEST(CoreForms, FirstDownloadInAFolderSyncRecord) {
  auto d = ReadMember<FirstDownload>(FolderSync(R"({"done":3,"total":10,"bytesDone":1024,"bytesTotal":4096})"),
                                     "download");
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(*d, (FirstDownload{.done = 3, .total = 10, .bytesDone = 1024, .bytesTotal = 4096}));
  EXPECT_DOUBLE_EQ(d->fraction(), 0.3);
  // Written back with the same four keys.
  EXPECT_EQ(coding::EncodeDocument(*d), R"({"done":3,"total":10,"bytesDone":1024,"bytesTotal":4096})");

  // Large byte counts stay exact.
  auto big = ReadMember<FirstDownload>(
      FolderSync(R"({"bytesTotal":9007199254740993,"bytesDone":4294967296,"total":2,"done":1})"), "download");
  ASSERT_TRUE(big) << big.error().message();
  EXPECT_EQ(big->bytesTotal, 9007199254740993);

  struct Case {
    std::string_view download;
    Failure kind;
    std::string_view path;
  };
  const Case cases[] = {
      {R"({"done":3,"total":10,"bytesDone":1024})", Failure::kKeyNotFound, "download.bytesTotal"},
      {R"({"done":3,"total":10,"bytesDone":1024,"bytesTotal":null})", Failure::kValueNotFound,
       "download.bytesTotal"},
      {R"({"done":"3","total":10,"bytesDone":1024,"bytesTotal":4096})", Failure::kTypeMismatch, "download.done"},
      {R"({"done":3,"total":10.5,"bytesDone":1024,"bytesTotal":4096})", Failure::kDataCorrupted, "download.total"},
      {R"({"Done":3,"total":10,"bytesDone":1024,"bytesTotal":4096})", Failure::kKeyNotFound, "download.done"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.download);
    auto r = ReadMember<FirstDownload>(FolderSync(c.download), "download");
    ASSERT_FALSE(r);
    EXPECT_EQ(coding::FailureOf(r.error()), c.kind) << r.error().message();
    EXPECT_NE(r.error().message().find(" at " + std::string(c.path) + ": "), std::string::npos)
        << r.error().message();
  }
}

// A request record as the core writes it: the nine required keys, then the
// optional ones it has, documentID as null when the question has none.
std::string Request(std::string_view kind, std::string_view extra) {
  return std::string(R"({"id":"q-7","kind":")") + std::string(kind) +
         R"(","revision":3,"documentID":null,"document":"/home/ann/apps/tea.html","program":"",)"
         R"("folder":"apps","path":"","detail":"Tea Timer","answers":["deny","allow"],"attention":1,)" +
         std::string(extra) + "}";
}

TEST(CoreForms, CodeChangeOfANewInstall) {
  std::string text = Request("appCodeChange",
                             R"("typed":true,"loads":["cdn.example.com"],"codeChange":{"held":["files-keep"],)"
                             R"("noBefore":true,"diffCut":false,"diff":[],"valuesOnly":false,"other":0,)"
                             R"("handlers":0,"scripts":0,"removed":[],"added":["files","ai"]})");
  auto r = MustRead<ProgramRequest>(text);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, ProgramRequest::Kind::appCodeChange);
  EXPECT_FALSE(r->documentID.has_value());
  EXPECT_EQ(r->attention, 1);
  ASSERT_TRUE(r->codeChange.has_value());
  EXPECT_EQ(*r->codeChange, (CodeChange{.added = {"files", "ai"}, .noBefore = true, .held = {"files-keep"}}));
  EXPECT_FALSE(r->fixes.has_value());
  EXPECT_FALSE(r->aiRead.has_value());

  // Without "held" the change, and with it the whole question, does not read.
  std::string no_held = Request("appCodeChange",
                                R"("codeChange":{"noBefore":true,"diffCut":false,"diff":[],"valuesOnly":false,)"
                                R"("other":0,"handlers":0,"scripts":0,"removed":[],"added":["files"]})");
  checks::ExpectReadFails<ProgramRequest>(no_held, Failure::kKeyNotFound, "codeChange.held");
}

TEST(CoreForms, ScriptFixesOfAnUnpinnedApp) {
  std::string text = Request("appUnpinned",
                             R"("power":"full-access","fixes":[)"
                             R"({"src":"https://cdn.jsdelivr.net/npm/chart.js@4.4.0/dist/chart.umd.js","action":"pin"},)"
                             R"({"src":"https://unpkg.com/lib/lib.js","action":"copy","noVersion":true},)"
                             R"({"src":"helpers.js","action":"copy"},)"
                             R"({"src":"https://cdn.example.com/21.js","action":"cannot","why":"too-many"}])");
  auto r = MustRead<ProgramRequest>(text);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->fixes.has_value());
  const std::vector<ScriptFix> want = {
      {.src = "https://cdn.jsdelivr.net/npm/chart.js@4.4.0/dist/chart.umd.js", .action = "pin"},
      {.src = "https://unpkg.com/lib/lib.js", .action = "copy", .noVersion = true},
      {.src = "helpers.js", .action = "copy"},
      {.src = "https://cdn.example.com/21.js", .action = "cannot", .why = "too-many"},
  };
  EXPECT_EQ(*r->fixes, want);
  // Written back, each fix carries only the keys the core wrote.
  EXPECT_EQ(coding::EncodeDocument(want[3]), R"({"src":"https://cdn.example.com/21.js","action":"cannot","why":"too-many"})");
  EXPECT_EQ(coding::EncodeDocument(want[2]), R"({"src":"helpers.js","action":"copy"})");

  std::string bad = Request("appUnpinned", R"("fixes":[{"src":"a.js","action":"copy"},{"src":"b.js","why":"markup"}])");
  checks::ExpectReadFails<ProgramRequest>(bad, Failure::kKeyNotFound, "fixes[1].action");
}

TEST(CoreForms, AIReadOfAnInstallQuestion) {
  struct Case {
    std::string_view member;
    AIRead want;
  };
  const Case cases[] = {
      {R"({"state":"failed","reason":"tooLarge"})", {.state = "failed", .reason = "tooLarge"}},
      {R"({"state":"failed","reason":"noTool"})", {.state = "failed", .reason = "noTool"}},
      {R"({"state":"running","engine":"claude"})", {.state = "running", .engine = "claude"}},
      {R"({"state":"tooLarge"})", {.state = "tooLarge"}},
      {R"({"engine":"codex","state":"done","findings":[{"line":12,"host":"api.example.com","kind":"sendsData"},)"
       R"({"kind":"watchesClock","host":"","line":0}]})",
       {.state = "done",
        .engine = "codex",
        .findings = std::vector<AIFinding>{{.kind = "sendsData", .host = "api.example.com", .line = 12},
                                           {.kind = "watchesClock", .host = "", .line = 0}}}},
      {R"({"state":"done","findings":[]})", {.state = "done", .findings = std::vector<AIFinding>{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    auto r = MustRead<ProgramRequest>(Request("installApp", std::string(R"("owner":"elsewhere","aiRead":)") +
                                                                std::string(c.member)));
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->aiRead.has_value());
    EXPECT_EQ(*r->aiRead, c.want);
  }
  std::string no_line =
      Request("installApp", R"("aiRead":{"state":"done","findings":[{"kind":"tracks","host":"t.example"}]})");
  checks::ExpectReadFails<ProgramRequest>(no_line, Failure::kKeyNotFound, "aiRead.findings[0].line");
}

TEST(CoreForms, AQuestionWithEveryMemberReadsBackEqual) {
  std::string text = Request(
      "installApp",
      R"("origin":"unknown","owner":"elsewhere","mayAskFor":["files"],"addresses":["api.example.com"],)"
      R"("clipboardBackground":false,"service":true,"serviceName":"Clock","serviceSummary":"Tells the time",)"
      R"("serviceOps":["now"],"replaceService":"Old Clock","aiRead":{"state":"failed","reason":"tooLarge"},)"
      R"("codeChange":{"added":["files"],"removed":[],"scripts":0,"handlers":0,"other":0,"valuesOnly":false,)"
      R"("diff":[],"diffCut":false,"noBefore":true,"held":[]},)"
      R"("fixes":[{"src":"x.js","action":"cannot","why":"too-many"}],"laterKey":{"of":"a later core"})");
  auto r = MustRead<ProgramRequest>(text);
  ASSERT_TRUE(r);
  checks::ExpectRoundTrip(*r);
}

}  // namespace
}  // namespace fernwick::app::model
