#include "core/trust/command_grants/store.h"

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace fernwick::pagegrants {
namespace {

Row Grant(std::string path, std::string name, std::string answer = "allow") {
  return Row{.path = std::move(path), .name = std::move(name), .answer = std::move(answer), .owner = "yours",
             .at = "2026-12-17T08:00:00+01:00"};
}

class GrantsTest : public ::testing::Test {
 protected:
  std::string File() const { return tmp_.Sub("cfg/pages/grants.json"); }
  std::unique_ptr<Store> Open() { return Store::Open(tmp_.Sub("cfg")); }
  std::vector<std::string> Paths(const std::vector<Row>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.path);
    return out;
  }
  base::ScopedTempDir tmp_;
};

TEST_F(GrantsTest, FirstPutWritesThePrivateVersionedFile) {
  auto s = Open();
  EXPECT_FALSE(s->Err());
  EXPECT_TRUE(s->Rows().empty());
  ASSERT_TRUE(s->Put(Grant("/home/p/a.html", "a.html")));
  EXPECT_EQ(base::Stat(tmp_.Sub("cfg/pages"))->perm(), 0700);
  EXPECT_EQ(base::Stat(File())->perm(), 0600);
  std::string id = IDFor("/home/p/a.html");
  EXPECT_EQ(id.size(), 21u);
  EXPECT_TRUE(id.starts_with("page-"));
  EXPECT_EQ(*base::ReadFile(File()),
            "{\n  \"minReader\": 1,\n  \"pages\": [\n    {\n      \"id\": \"" + id +
                "\",\n      \"path\": \"/home/p/a.html\",\n      \"name\": \"a.html\",\n      \"answer\": \"allow\",\n"
                "      \"owner\": \"yours\",\n      \"at\": \"2026-12-17T08:00:00+01:00\"\n    }\n  ],\n"
                "  \"version\": 1\n}\n");
  EXPECT_EQ(Open()->Get("/home/p/a.html").first.id, id);
  EXPECT_EQ(Store::Open("")->Err()->message(), "pagegrants: Fernwick has no settings folder");
}

TEST_F(GrantsTest, WhatThisVersionCannotUseIsKept) {
  std::string good_id = IDFor("/p/good.html");
  ASSERT_TRUE(base::MkdirAll(tmp_.Sub("cfg/pages")));
  ASSERT_TRUE(base::WriteFile(File(), R"({"version":1,"minReader":1,"future":{"x":1},"pages":[
    {"id":"page-0000000000000000","path":"/p/wrong-id.html","answer":"allow"},
    {"id":")" + good_id + R"(","path":"/p/good.html","name":"good.html","answer":"allow","owner":"yours","at":"t","Color":"blue"},
    "not an object",
    {"id":")" + IDFor("/p/maybe.html") + R"(","path":"/p/maybe.html","answer":"maybe","n":1.50}]})"));
  auto s = Open();
  ASSERT_FALSE(s->Err());
  EXPECT_EQ(Paths(s->Rows()), (std::vector<std::string>{"/p/good.html"}));
  ASSERT_TRUE(s->Put(Grant("/p/new.html", "new.html", "never")));
  auto again = Open();
  EXPECT_EQ(Paths(again->Rows()), (std::vector<std::string>{"/p/good.html", "/p/new.html"}));
  EXPECT_EQ(again->Get("/p/good.html").first.extra.at("Color"), json::Value("blue"));
  std::string text = *base::ReadFile(File());
  EXPECT_NE(text.find("\"future\": {\n    \"x\": 1\n  }"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Color\": \"blue\""), std::string::npos);
  EXPECT_NE(text.find("\"n\": 1.50"), std::string::npos);
  // Usable rows first, then the kept entries in their order.
  size_t good = text.find("/p/good.html"), fresh = text.find("/p/new.html"), wrong = text.find("wrong-id"),
         str = text.find("not an object"), maybe = text.find("/p/maybe.html");
  EXPECT_LT(good, fresh);
  EXPECT_LT(fresh, wrong);
  EXPECT_LT(wrong, str);
  EXPECT_LT(str, maybe);
  // A usable row for a kept entry's path takes its place.
  ASSERT_TRUE(again->Put(Grant("/p/maybe.html", "maybe.html")));
  EXPECT_EQ(Open()->Get("/p/maybe.html").first.answer, "allow");
  EXPECT_EQ(base::ReadFile(File())->find("\"maybe\""), std::string::npos);
}

TEST_F(GrantsTest, ANewerFileIsNeverOverwritten) {
  ASSERT_TRUE(base::MkdirAll(tmp_.Sub("cfg/pages")));
  const std::string newer = R"({"version":2,"minReader":2,"pages":[]})";
  ASSERT_TRUE(base::WriteFile(File(), newer));
  auto s = Open();
  ASSERT_TRUE(s->Err());
  EXPECT_TRUE(s->Err()->message().starts_with("pagegrants: " + File() + ": jsonkeep: written by a newer Fernwick"))
      << s->Err()->message();
  EXPECT_FALSE(s->Put(Grant("/p/a.html", "a.html")));
  EXPECT_FALSE(s->Rebind("/p", "/q"));
  EXPECT_FALSE(std::get<2>(s->Delete("page-x")));
  EXPECT_FALSE(s->NoteRun("/p/a.html", "ls", "", false));
  EXPECT_EQ(*base::ReadFile(File()), newer);
}

TEST_F(GrantsTest, RebindMovesAFolderAndReplacesWhatStoodThere) {
  auto s = Open();
  for (std::string p : {"/a/b", "/a/b/x.html", "/a/b/sub/y.html", "/a/bc/z.html", "/moved/x.html"})
    ASSERT_TRUE(s->Put(Grant(p, p.substr(p.rfind('/') + 1), p == "/moved/x.html" ? "never" : "allow")));
  ASSERT_TRUE(s->Rebind("/a//b/", "/moved/./"));
  EXPECT_EQ(Paths(s->Rows()), (std::vector<std::string>{"/moved", "/moved/x.html", "/moved/sub/y.html", "/a/bc/z.html"}));
  auto [x, found] = s->Get("/moved/x.html");
  ASSERT_TRUE(found);
  EXPECT_EQ(x.answer, "allow");
  EXPECT_EQ(x.id, IDFor("/moved/x.html"));
  EXPECT_EQ(s->Get("/moved").first.name, "moved");
  EXPECT_EQ(Paths(Open()->Rows()), Paths(s->Rows()));
  auto [removed, ok, st] = s->Delete(IDFor("/a/bc/z.html"));
  ASSERT_TRUE(st);
  EXPECT_TRUE(ok);
  EXPECT_EQ(removed.path, "/a/bc/z.html");
  EXPECT_FALSE(std::get<1>(s->Delete("page-none")));
}

TEST_F(GrantsTest, RunsAfterAnOutsideEdit) {
  auto s = Open();
  ASSERT_TRUE(s->Put(Grant("/p/a.html", "a.html")));
  EXPECT_FALSE(*s->NoteRun("/p/a.html", "ls", "code1", false));
  EXPECT_FALSE(*s->NoteRun("/p/a.html", "pwd", "code2", true));  // own save: not an outside edit
  EXPECT_FALSE(s->Get("/p/a.html").first.edited);
  EXPECT_FALSE(*s->NoteRun("/p/a.html", "ls", "code3", false));  // edited, but ls ran before
  EXPECT_TRUE(s->Get("/p/a.html").first.edited);
  EXPECT_TRUE(*s->NoteRun("/p/a.html", "make", "code3", false));
  EXPECT_FALSE(*s->NoteRun("/p/a.html", "make", "code3", false));
  EXPECT_FALSE(*s->NoteRun("/p/none.html", "ls", "", false));
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(s->NoteRun("/p/a.html", "cmd" + std::to_string(i), "", false));
  auto ran = Open()->Get("/p/a.html").first.ran;
  ASSERT_EQ(ran.size(), 50u);
  EXPECT_EQ(ran.front(), "cmd10");
  EXPECT_EQ(ran.back(), "cmd59");
}

TEST_F(GrantsTest, RowsByNameWithoutCaseThenPath) {
  auto s = Open();
  ASSERT_TRUE(s->Put(Grant("/z/b.html", "b.html")));
  ASSERT_TRUE(s->Put(Grant("/y/Apple.html", "Apple.html")));
  ASSERT_TRUE(s->Put(Grant("/x/b.html", "b.html")));
  EXPECT_EQ(Paths(s->Rows()), (std::vector<std::string>{"/y/Apple.html", "/x/b.html", "/z/b.html"}));
}

}  // namespace
}  // namespace fernwick::pagegrants
