#include "app/model/program_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/model/round_trip_testing.h"

namespace fernwick::app::model {
namespace {

using coding::Failure;
using checks::ExpectReadFails;
using checks::ExpectRoundTrip;
using checks::KeysOf;
using checks::MustRead;
using ProgramRequestKind = ProgramRequest::Kind;

const std::vector<std::string_view> kRequestOptionals = {
    "documentID", "origin",  "owner",       "mayAskFor",      "addresses",      "clipboardBackground",
    "power",      "target",  "loads",       "codeChange",     "typed",          "action",
    "fixes",      "attention", "service",   "serviceName",    "serviceSummary", "serviceOps",
    "replaceService", "preferFile", "serviceWarning", "aiRead"};

ProgramRequest Bare() {
  ProgramRequest out;
  out.id = "q1";
  out.kind = ProgramRequestKind::installApp;
  out.document = "/home/ann/tea.html";
  out.program = "";
  out.folder = "apps";
  out.path = "";
  out.detail = "Tea Timer";
  out.revision = 2;
  out.answers = {"deny", "install", "installMine"};
  return out;
}

ProgramRequest ProgramRequestFull() {
  ProgramRequest r = Bare();
  r.documentID = "dev:ino";
  r.origin = "unknown";
  r.owner = "elsewhere";
  r.mayAskFor = std::vector<std::string>{"files", "ai"};
  r.addresses = std::vector<std::string>{"api.example.com"};
  r.clipboardBackground = false;
  r.power = "files-keep";
  r.target = "Notes";
  r.loads = std::vector<std::string>{"cdn.example.com"};
  r.codeChange = CodeChange{.added = {"files"}, .noBefore = true, .held = {}};
  r.typed = true;
  r.action = "keep-running";
  r.fixes = std::vector<ScriptFix>{{.src = "a.js", .action = "copy"}};
  r.attention = 0;
  r.service = true;
  r.serviceName = "Clock";
  r.serviceSummary = "Tells the time";
  r.serviceOps = std::vector<std::string>{"now"};
  r.replaceService = "Old Clock";
  r.preferFile = true;
  r.serviceWarning = "It may run commands.";
  r.aiRead = AIRead{.state = "done", .engine = "codex",
                    .findings = std::vector<AIFinding>{{.kind = "sendsData", .host = "x.example", .line = 40}}};
  return r;
}

TEST(ProgramRequest, Kinds) {
  std::vector<ProgramRequestKind> all = AllCases<ProgramRequestKind>();
  ASSERT_EQ(all.size(), 16u);
  EXPECT_EQ(all.front(), ProgramRequestKind::found);
  EXPECT_EQ(all.back(), ProgramRequestKind::serviceCaller);
  const std::vector<std::string> names = {
      "found",         "noFile",        "teamDocument", "riskyFile",      "folderRead",    "folderReadAgain",
      "builtinProgram", "unknownDocument", "claimDocument", "aiTools",     "installApp",    "appPower",
      "appCodeChange", "appFullAccess", "appUnpinned",  "serviceCaller"};
  for (size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(RawValue(all[i]), names[i]);
    EXPECT_EQ(FromRaw<ProgramRequestKind>(names[i]), all[i]);
  }
  EXPECT_EQ(FromRaw<ProgramRequestKind>("appFullAccess"), ProgramRequestKind::appFullAccess);
  for (std::string_view bad : {"AppFullAccess", " appFullAccess", "appFullAccess ", "", "appfullaccess"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(FromRaw<ProgramRequestKind>(bad), std::nullopt);
  }
}

TEST(ProgramRequest, RoundTrips) {
  ExpectRoundTrip(ProgramRequestFull());
  EXPECT_EQ(KeysOf(coding::Encode(ProgramRequestFull())).size(), 31u);
  ExpectRoundTrip(Bare(), kRequestOptionals);
  EXPECT_EQ(KeysOf(coding::Encode(Bare())),
            (std::vector<std::string>{"id", "kind", "document", "program", "folder", "path", "detail", "revision",
                                      "answers"}));
  for (ProgramRequestKind k : AllCases<ProgramRequestKind>()) {
    ProgramRequest r = Bare();
    r.kind = k;
    ExpectRoundTrip(r);
  }
}

TEST(ProgramRequest, ReadFailures) {
  for (std::string_view key : {"id", "kind", "document", "program", "folder", "path", "detail", "revision", "answers"}) {
    SCOPED_TRACE(key);
    json::Value v = coding::Encode(Bare());
    v.object().Erase(key);
    ExpectReadFails<ProgramRequest>(coding::WriteDocument(v), Failure::kKeyNotFound, key);
  }
  struct Case {
    std::string_view key;
    json::Value value;
    Failure kind;
    std::string_view path;
  };
  const Case cases[] = {
      {"kind", json::Value("AppFullAccess"), Failure::kDataCorrupted, "kind"},
      {"kind", json::Value("teleport"), Failure::kDataCorrupted, "kind"},
      {"answers", json::Value(), Failure::kValueNotFound, "answers"},
      {"revision", json::Value("7"), Failure::kTypeMismatch, "revision"},
      {"attention", json::Value(1.5), Failure::kDataCorrupted, "attention"},
      {"typed", json::Value(0), Failure::kTypeMismatch, "typed"},
      {"codeChange", json::Value(json::Object{{"added", json::Value(json::Array{})}}), Failure::kKeyNotFound,
       "codeChange.removed"},
      {"fixes", json::Value(json::Array{json::Value(json::Object{{"src", json::Value("a.js")}})}),
       Failure::kKeyNotFound, "fixes[0].action"},
      {"aiRead", json::Value(json::Object{}), Failure::kKeyNotFound, "aiRead.state"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    json::Value v = coding::Encode(Bare());
    v.object().Set(std::string(c.key), c.value);
    ExpectReadFails<ProgramRequest>(coding::WriteDocument(v), c.kind, c.path);
  }
  json::Value v = coding::Encode(Bare());
  v.object().Set("answers", json::Value(json::Array{}));
  auto empty = MustRead<ProgramRequest>(coding::WriteDocument(v));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->answers.empty());
}

TEST(ProgramRequest, Equality) {
  ProgramRequest a = Bare();
  ProgramRequest b = a;
  b.attention = 1;
  EXPECT_NE(a, b);
  ProgramRequest c = a;
  c.attention = 0;
  EXPECT_NE(a, c);
  ProgramRequest d = a;
  d.revision = 3;
  EXPECT_NE(a, d);
  ProgramRequest e = a;
  e.answers = {"install", "deny", "installMine"};
  EXPECT_NE(a, e);
  EXPECT_EQ(a.identity(), d.identity());
}

TEST(AIRead, Forms) {
  auto done = MustRead<AIRead>(R"({"state":"done"})");
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, (AIRead{.state = "done"}));
  EXPECT_EQ(coding::EncodeDocument(*done), R"({"state":"done"})");
  ExpectRoundTrip(AIRead{.state = "done"}, {"reason", "engine", "findings"});
  ExpectRoundTrip(AIRead{.state = "done", .findings = std::vector<AIFinding>{}});
  EXPECT_NE((AIRead{.state = "done"}), (AIRead{.state = "done", .findings = std::vector<AIFinding>{}}));

  ExpectReadFails<AIRead>(R"({"state":"done","findings":[{"kind":"tracks","host":"t.example"}]})",
                          Failure::kKeyNotFound, "findings[0].line");
  ExpectReadFails<AIRead>(R"({"reason":"noTool"})", Failure::kKeyNotFound, "state");
  ExpectReadFails<AIRead>(R"({"state":"done","findings":{}})", Failure::kTypeMismatch, "findings");
  ExpectRoundTrip(AIFinding{.kind = "somethingNew", .host = "", .line = -1});
}

TEST(Program, Form) {
  Program p{.id = "p1", .name = "pandoc", .path = "/usr/bin/pandoc", .fileMissing = false,
            .allowedDocuments = {"a.html"}, .allTrustedFolders = false, .removedDocuments = {},
            .isBuiltin = false, .isOn = false};
  ExpectRoundTrip(p);
  std::string text = coding::EncodeDocument(p);
  EXPECT_NE(text.find(R"("isBuiltin":false)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("isOn":false)"), std::string::npos) << text;
  EXPECT_EQ(p.identity(), "p1");
  for (std::string_view key : {"isOn", "isBuiltin", "removedDocuments", "fileMissing"}) {
    SCOPED_TRACE(key);
    json::Value v = coding::Encode(p);
    v.object().Erase(key);
    ExpectReadFails<Program>(coding::WriteDocument(v), Failure::kKeyNotFound, key);
  }
  // The core's own spellings are not this form's keys.
  json::Value v = coding::Encode(p);
  v.object().Erase("isOn");
  v.object().Set("on", json::Value(true));
  ExpectReadFails<Program>(coding::WriteDocument(v), Failure::kKeyNotFound, "isOn");
}

}  // namespace
}  // namespace fernwick::app::model
