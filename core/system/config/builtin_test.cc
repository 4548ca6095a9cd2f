#include <gtest/gtest.h>

#include "core/system/config/config.h"
#include "core/system/config/config_testing.h"

namespace fernwick::config {
namespace {

using testing::TempConfig;
using Docs = std::vector<std::string>;

TEST(Builtin, FreshRecordDefaults) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  EXPECT_TRUE(c.BuiltinOn("file-search"));
  EXPECT_FALSE(c.BuiltinAllTrusted("file-search"));
  EXPECT_TRUE(c.BuiltinDocuments("file-search").empty());
  EXPECT_FALSE(c.BuiltinGrant("file-search"));
  EXPECT_TRUE(c.ForgetBuiltinAll("file-search").empty());
  c.AskBuiltinAgain("file-search", "");
  EXPECT_FALSE(c.BuiltinGrant("file-search"));  // no record created
  c.SetBuiltinAllTrusted("folder-watch", true);
  EXPECT_EQ(*c.BuiltinGrant("folder-watch"), (BuiltinProgram{true, true, {}, {}}));
}

TEST(Builtin, AllowForgetAndAskAgain) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  c.AllowBuiltin("p", "/z.html");
  c.AllowBuiltin("p", "/a.html");
  c.AllowBuiltin("p", "/a.html");
  EXPECT_EQ(c.BuiltinDocuments("p"), (Docs{"/a.html", "/z.html"}));   // sorted copy
  EXPECT_EQ(c.BuiltinGrant("p")->Documents, (Docs{"/z.html", "/a.html"}));  // stored oldest first

  EXPECT_TRUE(c.ForgetBuiltin("p", "/nope.html").empty());
  EXPECT_TRUE(c.ForgetBuiltin("p", "").empty());
  EXPECT_EQ(c.ForgetBuiltin("p", "/z.html"), Docs{"/z.html"});
  EXPECT_TRUE(c.BuiltinRemoved("p", "/z.html"));
  EXPECT_FALSE(c.BuiltinAllowed("p", "/z.html"));

  // Allowing again takes it out of the removed list.
  c.AllowBuiltin("p", "/z.html");
  EXPECT_FALSE(c.BuiltinRemoved("p", "/z.html"));

  // Removed once even when taken away twice.
  c.ForgetBuiltin("p", "/z.html");
  c.RestoreBuiltin("p", BuiltinProgram{true, true, {"/z.html", "/b.html"}, {"/z.html"}});
  EXPECT_EQ(c.ForgetBuiltinAll("p"), (Docs{"/z.html", "/b.html"}));
  EXPECT_EQ(*c.BuiltinGrant("p"), (BuiltinProgram{true, false, {}, {"/z.html", "/b.html"}}));

  c.AskBuiltinAgain("p", "/b.html");
  EXPECT_EQ(c.BuiltinRemovedDocuments("p"), Docs{"/z.html"});
  c.AskBuiltinAgain("p", "");
  EXPECT_TRUE(c.BuiltinRemovedDocuments("p").empty());
}

TEST(Builtin, ListsKeepTheNewest512) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  for (int i = 0; i < 513; i++) c.AllowBuiltin("p", fmt::format("/d{:03}", i));
  auto g = *c.BuiltinGrant("p");
  ASSERT_EQ(g.Documents.size(), 512u);
  EXPECT_EQ(g.Documents.front(), "/d001");
  EXPECT_EQ(g.Documents.back(), "/d512");

  for (int i = 0; i < 600; i++) {
    std::string d = fmt::format("/r{:03}", i);
    c.AllowBuiltin("q", d);
    c.ForgetBuiltin("q", d);
  }
  auto q = *c.BuiltinGrant("q");
  ASSERT_EQ(q.Removed.size(), 512u);
  EXPECT_EQ(q.Removed.front(), "/r088");
}

TEST(Builtin, GrantAndRestoreRoundTrip) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  c.AllowBuiltin("p", "/a");
  c.SetBuiltinOn("p", false);
  auto before = *c.BuiltinGrant("p");
  c.ForgetBuiltinAll("p");
  c.SetBuiltinOn("p", true);
  c.RestoreBuiltin("p", before);
  EXPECT_EQ(*c.BuiltinGrant("p"), before);
  EXPECT_FALSE(c.BuiltinOn("p"));
}

TEST(AIEditEngines, ModelNameRule) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  EXPECT_TRUE(c.AIEditModels().empty());
  ASSERT_TRUE(c.SetAIEditModel("claude", "  opus-4 \xE3\x80\x80"));  // Unicode space trimmed too
  EXPECT_EQ(c.AIEditModels(), (std::map<std::string, std::string>{{"claude", "opus-4"}}));
  for (std::string bad : {std::string("two words"), std::string("tab\tin"), std::string(101, 'm'),
                          std::string("del\x7f")}) {
    auto st = c.SetAIEditModel("claude", bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().message(), "a model name is one word of at most 100 characters");
  }
  EXPECT_EQ(c.AIEditModels().at("claude"), "opus-4");
  ASSERT_TRUE(c.SetAIEditModel("codex", std::string(100, 'm')));
  ASSERT_TRUE(c.SetAIEditModel("claude", "   "));
  EXPECT_FALSE(c.AIEditModels().count("claude"));
  ASSERT_TRUE(c.SetAIEditModel("codex", "no\xC2\xA0" "break"));  // inner Unicode space is accepted
}

TEST(AIEditEngines, EffortsDefaultAndEngines) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  c.SetAIEditEffort("codex", "");
  EXPECT_EQ(c.Snapshot().AIEdit, std::optional<AIEditSettings>(AIEditSettings{}));
  c.SetAIEditEffort("codex", "high");
  EXPECT_EQ(c.AIEditEfforts().at("codex"), "high");
  c.SetAIEditDefault("codex");
  EXPECT_EQ(c.SetAIEditEngine("custom", std::vector<std::string>{"run", "x"}), std::nullopt);
  EXPECT_EQ(c.SetAIEditEngine("custom", std::nullopt), std::optional<std::vector<std::string>>({"run", "x"}));
  auto [def, engines] = c.AIEditEngines();
  EXPECT_EQ(def, "codex");
  ASSERT_TRUE(engines);
  EXPECT_EQ(engines->at("custom"), std::nullopt);
}

}  // namespace
}  // namespace fernwick::config
