#include "core/program/effects/facts.h"

#include <gtest/gtest.h>

#include "core/program/effects/fact_effects.h"

namespace fernwick::host {
namespace {

appcore::FolderFact Folder(const std::string& id, const std::string& path) {
  return {.id = id, .path = path};
}

TEST(Facts, NearestFolderAboveTakesTheLongestOtherFolder) {
  std::vector<appcore::FolderFact> rows = {Folder("a", "/h/Sites"), Folder("b", "/h/Sites/A"),
                                           Folder("c", "/h/Sites/A"), Folder("d", "/h/Other")};
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"/h/Sites/A/x.html", "b"},  // the first of two equal rows
      {"/h/Sites/A", "a"},         // a row is not above itself
      {"/h/Sites/x.html", "a"},
      {"/h/SitesX/x.html", ""},    // a name that only begins alike
      {"/h/x.html", ""},
      {"/h/Other/../Sites/x.html", "a"},  // paths not in their clean form are cleaned
      {"/h//Other/y.html", "d"},
  };
  for (const Case& c : cases) EXPECT_EQ(NearestFolderAbove(c.path, rows), c.want) << c.path;
  // A folder written with a trailing slash or a "." element still holds its files.
  std::vector<appcore::FolderFact> unclean = {Folder("u", "/h/Sites/"), Folder("v", "/h/./Work")};
  EXPECT_EQ(NearestFolderAbove("/h/Sites/x.html", unclean), "u");
  EXPECT_EQ(NearestFolderAbove("/h/Work/x.html", unclean), "v");
  EXPECT_EQ(NearestFolderAbove("/", {Folder("r", "/")}), "");
  EXPECT_EQ(NearestFolderAbove("/x.html", {Folder("r", "/")}), "r");
}

TEST(Facts, LinkedFilesAreLabelledAndNewestFirst) {
  auto b = [](std::string id, std::string kind, std::string created) {
    sessionbind::Binding x;
    x.id = std::move(id);
    x.path = "/h/" + x.id + "/plan.html";
    x.kind = std::move(kind);
    x.name = "session " + x.id;
    x.created_at = std::move(created);
    return x;
  };
  auto rows = LinkedFilesOf({b("1", "claude", "2026-01-01T10:00:00+01:00"), b("2", "agy", "2026-01-02T10:00:00+01:00"),
                             b("3", "codex", "2026-01-02T10:00:00+01:00"), b("4", "move", "2026-01-03T10:00:00+01:00")});
  ASSERT_EQ(rows.size(), 4u);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& r : rows) got.emplace_back(r.id, r.program_label);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"4", "Agent"}, {"2", "Antigravity"}, {"3", "Agent"}, {"1", "Claude Code"}}));
  EXPECT_EQ(rows[0].name, "plan.html");
  EXPECT_EQ(rows[0].session_label, "session 4");
  EXPECT_EQ(rows[0].kind, "move");
  EXPECT_EQ(rows[0].created_at, "2026-01-03T10:00:00+01:00");
}

TEST(Facts, RequestRowsCopyTheQuestion) {
  confirm::Pending p{.id = "r1", .revision = 3, .attention = 2};
  p.ask.kind = "folderRead";
  p.ask.identity = "d123";
  p.ask.document = "plan.html";
  p.ask.folder = "~/data";
  p.ask.path = "/h/data";
  p.ask.detail = "main-folder";
  p.ask.scope = "not carried";
  p.ask.answers = {"deny", "allow-once", "trust-folder"};
  p.ask.origin = "http://a.localhost:1212";
  p.ask.code_change = std::make_shared<const pageapps::Change>(pageapps::Change{.scripts = 2});
  p.ask.fixes = {{.src = "https://cdn.example/x.js", .action = "pin"}};
  p.ask.ai_read = std::make_shared<const pageapps::AIRead>(pageapps::AIRead{.state = "running"});
  auto rows = RequestFactsOf({p});
  ASSERT_EQ(rows.size(), 1u);
  const appcore::RequestFact& r = rows[0];
  EXPECT_EQ(r.id, "r1");
  EXPECT_EQ(r.kind, "folderRead");
  EXPECT_EQ(r.revision, 3u);
  EXPECT_EQ(r.attention, 2u);
  EXPECT_EQ(r.document_id, "d123");
  EXPECT_EQ(r.document, "plan.html");
  EXPECT_EQ(r.folder, "~/data");
  EXPECT_EQ(r.path, "/h/data");
  EXPECT_EQ(r.detail, "main-folder");
  EXPECT_EQ(r.answers, (std::vector<std::string>{"deny", "allow-once", "trust-folder"}));
  EXPECT_EQ(r.origin, "http://a.localhost:1212");
  // The app's code change and AI read are the question's own records.
  EXPECT_EQ(r.code_change, p.ask.code_change);
  EXPECT_EQ(r.fixes, p.ask.fixes);
  EXPECT_EQ(r.ai_read, p.ask.ai_read);
}

TEST(Facts, AnswerErrorsBecomeRefusals) {
  struct Case {
    std::string error, code, field, subject;
  } cases[] = {
      {std::string(confirm::kWordsMismatch), "bad-arguments", "text", "r1"},
      {std::string(confirm::kNoWords), "bad-arguments", "text", "r1"},
      {std::string(confirm::kNoSuchRequest), "no-such-request", "", "r1"},
      {std::string(confirm::kChanged), "request-changed", "", "r1"},
      {std::string(confirm::kNotOffered), "answer-not-offered", "answer", "r1"},
      {std::string(confirm::kBadPath), "bad-arguments", "path", ""},
      {"confirm: something else", "bad-arguments", "path", ""},
  };
  for (const Case& c : cases) {
    auto r = AnswerRefusal(base::Status(base::Fail(c.error)), "r1", "linux");
    ASSERT_TRUE(r) << c.error;
    EXPECT_EQ(r->code, c.code) << c.error;
    EXPECT_EQ(r->field, c.field) << c.error;
    EXPECT_EQ(r->subject_id, c.subject) << c.error;
  }
  EXPECT_FALSE(AnswerRefusal(base::Ok(), "r1", "linux"));
}

}  // namespace
}  // namespace fernwick::host
