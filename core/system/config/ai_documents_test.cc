#include <gtest/gtest.h>

#include "core/system/config/config.h"
#include "core/system/config/config_testing.h"

namespace fernwick::config {
namespace {

using testing::TempConfig;

const Scope kTeam1{"team", "team:1"};
const Scope kTeam2{"team", "team:2"};
const Scope kUnknown{"unknown", "unknown"};

TEST(AIEditDocuments, AllowOnlyInTeamOrUnknownScope) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  for (auto [doc, scope] : {std::pair{std::string("/d"), Scope{"local", ""}}, std::pair{std::string(""), kTeam1}}) {
    auto r = c.AllowAIEditDocument(doc, scope);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "AI editing is allowed per document only in a team or unknown scope");
  }
  EXPECT_TRUE(c.AIEditDocumentList().empty());

  ASSERT_TRUE(c.AllowAIEditDocument("/a", kTeam1));
  t.clock.Advance(std::chrono::seconds(1));
  ASSERT_TRUE(c.AllowAIEditDocument("/b", kUnknown));
  t.clock.Advance(std::chrono::seconds(1));
  auto again = c.AllowAIEditDocument("/a", kTeam2);
  ASSERT_TRUE(again && *again);
  EXPECT_EQ((*again)->Scope, kTeam1);
  auto list = c.AIEditDocumentList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Document, "/a");  // the later time moves it to the end
  EXPECT_EQ(list[1].Scope, kTeam2);

  EXPECT_TRUE(c.AIEditDocumentAllowed("/a", kTeam2));
  EXPECT_FALSE(c.AIEditDocumentAllowed("/a", kTeam1));
  EXPECT_FALSE(c.AIEditDocumentAllowed("/a", kUnknown));
  EXPECT_FALSE(c.AIEditDocumentAllowed("/none", kUnknown));

  EXPECT_FALSE(c.RestoreAIEditDocument({"/a", kTeam1, 1}));  // already listed: existing kept
  EXPECT_TRUE(c.AIEditDocumentAllowed("/a", kTeam2));
  auto gone = c.ForgetAIEditDocument("/a");
  ASSERT_TRUE(gone);
  EXPECT_TRUE(c.RestoreAIEditDocument(*gone));
  EXPECT_EQ(c.AIEditDocumentList(), list);
}

TEST(AIEditDocuments, FullListDropsTheOldest) {
  TempConfig t;
  Loaded l = t.Load();
  Config& c = *l.config;
  for (int i = 0; i < 512; i++) ASSERT_TRUE(c.RestoreAIEditDocument({fmt::format("/d{}", i), kTeam1, 1000 + i}));
  EXPECT_FALSE(c.RestoreAIEditDocument({"/x", kTeam1, 5}));
  ASSERT_TRUE(c.AllowAIEditDocument("/new", kUnknown));
  auto list = c.AIEditDocumentList();
  ASSERT_EQ(list.size(), 512u);
  EXPECT_EQ(list.front().Document, "/d1");
  EXPECT_EQ(list.back().Document, "/new");
}

TEST(AIEditDocuments, LoadKeepsTheLatestValidEntryPerDocument) {
  TempConfig t;
  t.Write(R"({"aiEditDocuments": [
      {"document": "/d", "scope": {"kind": "team", "key": "team:1"}, "decidedAt": 5},
      {"document": "/l", "scope": {"kind": "local"}, "decidedAt": 1},
      {"document": "/d", "scope": {"kind": "unknown", "key": "unknown"}, "decidedAt": 9},
      {"document": "/e", "scope": {"kind": "team", "key": "team:1"}, "decidedAt": 9}]})");
  Loaded l = t.Load();
  auto list = l.config->AIEditDocumentList();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (AIEditDocument{"/d", kUnknown, 9}));
  EXPECT_EQ(list[1].Document, "/e");  // equal times: by document

  TempConfig t2;
  std::string entries;
  for (int i = 0; i < 600; i++) {
    entries += fmt::format(R"({}{{"document": "/d{}", "scope": {{"kind": "team"}}, "decidedAt": {}}})", i ? "," : "", i, i);
  }
  t2.Write("{\"aiEditDocuments\": [" + entries + "]}");
  Loaded l2 = t2.Load();
  auto list2 = l2.config->AIEditDocumentList();
  ASSERT_EQ(list2.size(), 512u);
  EXPECT_EQ(list2.front().Document, "/d88");
}

}  // namespace
}  // namespace fernwick::config
