#include "core/agents/session_links/store.h"

#include <gtest/gtest.h>

#include "lib/base/file_util.h"

namespace fernwick::sessionbind {
namespace {

constexpr std::string_view kSession = "0123abcd-0000-4000-8000-00000000beef";

Binding Bind(std::string path, std::string kind = "claude") {
  return Binding{.path = std::move(path), .kind = std::move(kind), .session = std::string(kSession)};
}

class BindingsTest : public ::testing::Test {
 protected:
  std::string File() const { return tmp_.Sub("cfg/agent/bindings.json"); }
  std::vector<std::string> Paths(Store& s) {
    std::vector<std::string> out;
    for (const auto& b : s.List()) out.push_back(b.path);
    return out;
  }
  base::ScopedTempDir tmp_;
  base::FakeClock clock_;
};

TEST_F(BindingsTest, RulesOfAValidBinding) {
  struct Case {
    Binding b;
    std::string error;
  };
  Binding bad_path = Bind("relative.html"), ctl = Bind("/a\x01.html"), kind = Bind("/a.html", "codex"),
          upper = Bind("/a.html"), notify = Bind("/a.html");
  upper.session = "0123ABCD-0000-4000-8000-00000000beef";
  notify.on_notify = "Tell agent {path}";
  const Case cases[] = {
      {bad_path, "invalid binding: the path must be absolute and contain no control characters"},
      {ctl, "invalid binding: the path must be absolute and contain no control characters"},
      {kind, "invalid binding: \"codex\" is not an agent program"},
      {upper, "invalid binding: \"0123ABCD-0000-4000-8000-00000000beef\" is not a session id"},
      {notify, "invalid binding: \"Tell agent {path}\" is not a command Fernwick runs"},
  };
  Store s(File(), clock_);
  for (const auto& c : cases) {
    auto got = s.Put(c.b);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.error);
    EXPECT_TRUE(got.error().Is(kInvalidBinding));
  }
  EXPECT_FALSE(base::Exists(File()));
  EXPECT_TRUE(ValidOnNotify("tell agent-2 {path}"));
  EXPECT_TRUE(ValidOnNotify(""));
  EXPECT_FALSE(ValidOnNotify("tell the agent {path}"));
  EXPECT_FALSE(ValidOnNotify("tell agent"));
}

TEST_F(BindingsTest, PutCompletesAndReplacesByPath) {
  Store s(File(), clock_);
  EXPECT_TRUE(s.List().empty());
  Binding first = Bind("/home/p/a.html");
  first.name = std::string(90, 'x') + "éé";
  auto stored = s.Put(first);
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(stored->id.size(), 32u);
  EXPECT_EQ(stored->name, std::string(80, 'x'));
  EXPECT_FALSE(stored->created_at.empty());
  EXPECT_EQ(base::Stat(tmp_.Sub("cfg/agent"))->perm(), 0700);
  EXPECT_EQ(base::Stat(File())->perm(), 0600);
  ASSERT_TRUE(s.Put(Bind("/home/p/b.html", "agy")));
  Binding again = Bind("/home/p/a.html");
  again.id = "fixed";
  ASSERT_TRUE(s.Put(again));
  EXPECT_EQ(Paths(s), (std::vector<std::string>{"/home/p/b.html", "/home/p/a.html"}));
  EXPECT_EQ(s.ForPath("/home/p/a.html").first.id, "fixed");
  std::string text = *base::ReadFile(File());
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"id\": ")) << text;
  EXPECT_TRUE(text.ends_with("}\n]\n"));
  EXPECT_TRUE(*s.Delete("fixed"));
  EXPECT_FALSE(*s.Delete("fixed"));
  EXPECT_TRUE(*s.DeletePath("/home/p/b.html"));
  EXPECT_TRUE(s.List().empty());
}

TEST_F(BindingsTest, UnknownEntriesStayFirstAndOtherWritersAreSeen) {
  ASSERT_TRUE(base::MkdirAll(tmp_.Sub("cfg/agent")));
  ASSERT_TRUE(base::WriteFile(File(), std::string(R"([{"id":"1","path":"/x.html","kind":"codex","session":")") +
                                          std::string(kSession) + R"(","createdAt":"t"},
    {"id":"2","path":"/y.html","kind":"claude","session":")" + std::string(kSession) +
                                          R"(","createdAt":"t","Extra":[1,2]}])"));
  Store s(File(), clock_);
  EXPECT_EQ(Paths(s), (std::vector<std::string>{"/y.html"}));
  ASSERT_TRUE(s.Put(Bind("/z.html")));
  ASSERT_TRUE(s.Rebind("/z.html", "/w.html"));
  std::string text = *base::ReadFile(File());
  EXPECT_LT(text.find("codex"), text.find("/y.html")) << text;
  EXPECT_NE(text.find("\"Extra\": [\n      1,\n      2\n    ]"), std::string::npos) << text;
  EXPECT_EQ(Paths(s), (std::vector<std::string>{"/y.html", "/w.html"}));

  // Another process rewrites the file: the next call sees it.
  ASSERT_TRUE(base::WriteFile(File(), "[\n  {\"id\":\"9\",\"path\":\"/other.html\",\"kind\":\"agy\",\"session\":\"" +
                                          std::string(kSession) + "\",\"createdAt\":\"t\"}\n]\n"));
  EXPECT_EQ(Paths(s), (std::vector<std::string>{"/other.html"}));

  // A file that is not a list: changes fail, listing answers from the last read.
  const std::string object = R"({"not":"a list"})";
  ASSERT_TRUE(base::WriteFile(File(), object));
  EXPECT_FALSE(s.Put(Bind("/q.html")));
  EXPECT_FALSE(s.Delete("9"));
  EXPECT_FALSE(s.Rebind("/other.html", "/o.html"));
  EXPECT_EQ(Paths(s), (std::vector<std::string>{"/other.html"}));
  EXPECT_EQ(*base::ReadFile(File()), object);
}

TEST_F(BindingsTest, RebindFollowsAFolderButNotItsLookalike) {
  Store s(File(), clock_);
  for (std::string p : {"/a/b/x.html", "/a/b/sub/y.html", "/a/bc/z.html", "/n/x.html"}) ASSERT_TRUE(s.Put(Bind(p)));
  ASSERT_TRUE(s.Rebind("/a/b", "/n"));
  EXPECT_EQ(Paths(s), (std::vector<std::string>{"/n/x.html", "/n/sub/y.html", "/a/bc/z.html"}));
  auto bad = s.Rebind("/n", "relative");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "invalid binding: the destination path is not valid");
}

}  // namespace
}  // namespace fernwick::sessionbind
