#include "core/apps/store/grants.h"

#include <gtest/gtest.h>

#include "core/apps/store/open.h"
#include "lib/base/file_util.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::pageapps {
namespace {

constexpr const char* kApp = "0123456789abcdef";

class GrantsTest : public ::testing::Test {
 protected:
  std::string Apps(std::string_view name = "") const { return dir_.Sub(std::string("apps/") + std::string(name)); }
  void WriteApps(std::string_view name, std::string_view text) {
    ASSERT_TRUE(base::MkdirAll(Apps()));
    ASSERT_TRUE(base::WriteFile(Apps(name), text));
  }
  Grants* OpenGrants() {
    auto s = Open(dir_.path());
    EXPECT_TRUE(s) << s.error().message();
    if (!s) return nullptr;
    stores_ = std::move(*s);
    return stores_.grants.get();
  }
  json::Value File() {
    return json::Read(base::ReadFile(Apps(kGrantsFile)).value_or("null")).value_or(json::Value());
  }
  // "power/scope/answer" of each row of the app, in stored order.
  static std::vector<std::string> Summary(const std::vector<Grant>& rows) {
    std::vector<std::string> out;
    for (const Grant& g : rows) out.push_back(g.power + "/" + g.scope + "/" + g.answer);
    return out;
  }
  static Grant Row(std::string power, std::string scope, std::string_view answer) {
    return Grant::Of(kApp, std::move(power), std::move(scope), std::string(answer));
  }
  base::ScopedTempDir dir_;
  Stores stores_;
};

TEST_F(GrantsTest, NoFilesWriteAnEmptyGrantsFile) {
  ASSERT_TRUE(OpenGrants());
  json::Value f = File();
  EXPECT_EQ(f["version"].IntOr(0), 2);
  EXPECT_EQ(f["minReader"].IntOr(0), 2);
  ASSERT_TRUE(f["grants"].IsArray());
  EXPECT_TRUE(f["grants"].array().empty());
  EXPECT_FALSE(base::Exists(Apps(kStoreFile)));
}

TEST_F(GrantsTest, WhichRowsANewRowReplaces) {
  struct Case {
    std::string what;
    std::vector<Grant> before;
    Grant put;
    std::vector<std::string> want;
  } cases[] = {
      {"an allow replaces the allow of its scope",
       {Row("files", "r1", "allow"), Row("files", "r2", "allow")}, Row("files", "r1", "allow"),
       {"files/r2/allow", "files/r1/allow"}},
      {"an allow never removes a never", {Row("files", "r1", "never")}, Row("files", "r1", "allow"),
       {"files/r1/never", "files/r1/allow"}},
      {"a never without scope removes every scope",
       {Row("files", "r1", "allow"), Row("files", "r2", "never"), Row("ai", "", "allow")}, Row("files", "", "never"),
       {"ai//allow", "files//never"}},
      {"a never without scope for ai keeps the hourly answer",
       {Row("ai", "hourly", "never"), Row("ai", "", "allow")}, Row("ai", "", "never"),
       {"ai/hourly/never", "ai//never"}},
      {"legacy names are filed under their stored names", {Row("ai", "hourly", "allow")},
       Row("ai-hourly", "hourly", "allow"), {"ai/hourly/allow"}},
      {"files-keep is files", {}, Row("files-keep", "", "allow"), {"files//allow"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(base::RemoveAll(Apps()));
    Grants* g = OpenGrants();
    ASSERT_TRUE(g);
    for (const Grant& r : c.before) ASSERT_TRUE(g->Put(r));
    ASSERT_TRUE(g->Put(c.put));
    EXPECT_EQ(Summary(g->Rows(kApp)), c.want);
    // What is in memory is in the file.
    ASSERT_TRUE(OpenGrants());
    EXPECT_EQ(Summary(stores_.grants->Rows(kApp)), c.want);
  }
}

TEST_F(GrantsTest, ANeverKeepsNoCodeRootOrTyping) {
  Grants* g = OpenGrants();
  ASSERT_TRUE(g);
  Grant never = Row("files", "r1", "never");
  never.code = "c1";
  never.typed = true;
  never.root = Root{.id = "r1", .kind = "directory", .path = "/d"};
  ASSERT_TRUE(g->Put(never));
  Grant got = g->Rows(kApp).at(0);
  EXPECT_EQ(got.code, "");
  EXPECT_FALSE(got.typed);
  EXPECT_FALSE(got.root);
  EXPECT_TRUE(got.at.set);
}

TEST_F(GrantsTest, ABadRowIsRefusedAndNothingIsWritten) {
  Grants* g = OpenGrants();
  ASSERT_TRUE(g);
  const std::string before = base::ReadFile(Apps(kGrantsFile)).value();
  Grant shortID = Row("ai", "", "allow");
  shortID.app_id = "0123456789abcde";
  Grant deny = Row("ai", "", "deny");
  for (const Grant& bad : {shortID, deny}) {
    auto st = g->Put(bad);
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().message().starts_with("pageapps: bad grant {")) << st.error().message();
    EXPECT_NE(st.error().message().find(bad.app_id), std::string::npos);
  }
  EXPECT_EQ(base::ReadFile(Apps(kGrantsFile)).value(), before);
}

TEST_F(GrantsTest, DroppingTheAnswersBoundToTheOldFile) {
  Grants* g = OpenGrants();
  ASSERT_TRUE(g);
  for (const Grant& r : {Row("files", "r1", "allow"), Row("files", "r2", "allow"), Row("full-access", "", "allow"),
                         Row("ai", "", "allow"), Row("files", "r3", "never")}) {
    ASSERT_TRUE(g->Put(r));
  }
  // A failed write drops nothing.
  g->SetFaultHookForTesting([](base::WriteStep at) -> base::Status {
    if (at == base::WriteStep::kRename) return base::Fail("injected");
    return base::Ok();
  });
  EXPECT_FALSE(g->DropForNewFile(kApp));
  EXPECT_FALSE(g->Put(Row("clipboard", "", "allow")));
  EXPECT_EQ(g->Rows(kApp).size(), 5u);
  g->SetFaultHookForTesting(nullptr);

  auto dropped = g->DropForNewFile(kApp);
  ASSERT_TRUE(dropped);
  EXPECT_EQ(*dropped, (std::vector<std::string>{"files", "full-access"}));
  EXPECT_EQ(Summary(g->Rows(kApp)), (std::vector<std::string>{"ai//allow", "files/r3/never"}));

  // Nothing selected: nothing is written.
  ASSERT_TRUE(base::Remove(Apps(kGrantsFile)));
  auto none = g->Delete([](const Grant&) { return false; });
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  EXPECT_FALSE(base::Exists(Apps(kGrantsFile)));
}

TEST_F(GrantsTest, UnknownMembersSurviveAPut) {
  WriteApps(kGrantsFile, R"({"version":2,"minReader":2,"note":"kept","grants":[
    {"appId":"0123456789abcdef","power":"ai","answer":"allow","at":"2024-01-01T00:00:00Z","via":{"menu":1}},
    {"appId":"0123456789ABCDEF","power":"ai","answer":"allow","at":"2024-01-01T00:00:00Z"},
    {"appId":"0123456789abcdef","power":"clipboard","answer":"maybe","at":"2024-01-01T00:00:00Z"}]})");
  Grants* g = OpenGrants();
  ASSERT_TRUE(g);
  ASSERT_EQ(g->Rows(kApp).size(), 1u);  // the rows that break the rules are gone
  ASSERT_TRUE(g->Put(Row("files", "r1", "allow")));
  json::Value f = File();
  EXPECT_EQ(f["note"].StringOr(""), "kept");
  ASSERT_EQ(f["grants"].array().size(), 2u);
  EXPECT_EQ(json::Write(f["grants"][0]).value(),
            R"({"answer":"allow","appId":"0123456789abcdef","at":"2024-01-01T00:00:00Z","power":"ai","via":{"menu":1}})");
}

TEST_F(GrantsTest, AFileOfANewerReaderFailsTheOpening) {
  const std::string text = R"({"version":3,"minReader":3,"grants":[]})";
  WriteApps(kGrantsFile, text);
  auto s = Open(dir_.path());
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().message().starts_with("pageapps: " + Apps(kGrantsFile) + ": jsonkeep: written by a newer"))
      << s.error().message();
  EXPECT_EQ(base::ReadFile(Apps(kGrantsFile)).value(), text);
}

TEST_F(GrantsTest, TheVersionOneAnswers) {
  struct Case {
    std::string what, rows;
    std::vector<std::string> want;
  } cases[] = {
      {"legacy hourly and keep answers",
       R"({"appId":"0123456789abcdef","power":"ai-hourly","answer":"never","at":"2024-01-01T00:00:00Z"},
          {"appId":"0123456789abcdef","power":"ai-hourly","answer":"allow","at":"2024-01-02T00:00:00Z"},
          {"appId":"0123456789abcdef","power":"files-keep","answer":"never","at":"2024-01-03T00:00:00Z"})",
       {"ai/hourly/never"}},
      {"an older allow and a newer never",
       R"({"appId":"0123456789abcdef","power":"clipboard","answer":"never","at":"2024-02-01T00:00:00Z"},
          {"appId":"0123456789abcdef","power":"clipboard","answer":"allow","at":"2024-01-01T00:00:00Z"})",
       {"clipboard//never"}},
      {"an older never and a newer allow",
       R"({"appId":"0123456789abcdef","power":"clipboard","answer":"never","at":"2024-01-01T00:00:00Z"},
          {"appId":"0123456789abcdef","power":"clipboard","answer":"allow","at":"2024-02-01T00:00:00Z"})",
       {"clipboard//never"}},
      {"an untyped full access of an app of unknown owner",
       R"({"appId":"0123456789abcdef","power":"full-access","answer":"allow","at":"2024-01-01T00:00:00Z"},
          {"appId":"0123456789abcdef","power":"full-access","answer":"allow","typed":true,"code":"stale",
           "at":"2024-01-01T00:00:00Z"})",
       {"full-access//allow"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(base::RemoveAll(Apps()));
    WriteApps(kGrantsV1File, R"({"version":1,"grants":[)" + c.rows + "]}");
    Grants* g = OpenGrants();
    ASSERT_TRUE(g);
    EXPECT_EQ(Summary(g->Rows(kApp)), c.want);
    EXPECT_EQ(File()["grants"].array().size(), c.want.size());
    EXPECT_TRUE(base::Exists(Apps(kGrantsV1File)));
  }
}

TEST_F(GrantsTest, FullAccessFollowsWhatTheStoreSaysOfTheApp) {
  WriteApps(kStoreFile, R"({"version":2,"minReader":2,"apps":[
    {"id":"0000000000000001","documentPath":"/nowhere/a.html","owner":"elsewhere","claimed":true},
    {"id":"0000000000000002","documentPath":"/nowhere/b.html","owner":"elsewhere"},
    {"id":"0000000000000003","documentPath":"/nowhere/c.html","owner":"elsewhere"}]})");
  WriteApps(kGrantsV1File, R"({"version":1,"grants":[
    {"appId":"0000000000000001","power":"full-access","answer":"allow","at":"2024-01-01T00:00:00Z"},
    {"appId":"0000000000000002","power":"full-access","answer":"allow","typed":true,"follow":"mine",
     "at":"2024-01-01T00:00:00Z"},
    {"appId":"0000000000000002","power":"files","answer":"allow","typed":true,"scope":"r1","code":"c1",
     "root":{"id":"r1","kind":"directory","path":"/d","writable":true,"bookmark":"Ym0="},"at":"2024-01-01T00:00:00Z"},
    {"appId":"0000000000000003","power":"full-access","answer":"allow","at":"2024-01-01T00:00:00Z"},
    {"appId":"0000000000000003","power":"full-access","answer":"allow","typed":true,"code":"c1",
     "at":"2024-01-01T00:00:00Z"}]})");
  Grants* g = OpenGrants();
  ASSERT_TRUE(g);
  // A claimed app's full access is carried as typed.
  std::vector<Grant> one = g->Rows("0000000000000001");
  ASSERT_EQ(one.size(), 1u);
  EXPECT_TRUE(one[0].typed);
  std::vector<Grant> two = g->Rows("0000000000000002");
  ASSERT_EQ(Summary(two), (std::vector<std::string>{"full-access//allow", "files/r1/allow"}));
  ASSERT_TRUE(two[1].root);
  EXPECT_EQ(two[1].root->bookmark, "bm");
  EXPECT_EQ(two[1].code, "");  // answers of version 1 bind no code
  // An app from elsewhere keeps neither an untyped answer nor one typed for
  // code its document no longer has.
  EXPECT_TRUE(g->Rows("0000000000000003").empty());
}

}  // namespace
}  // namespace fernwick::pageapps
