#include "core/shell/planner/facts_json.h"

#include <gtest/gtest.h>

#include "lib/json/reader.h"

namespace fernwick::appcore {
namespace {

TEST(FactsJSON, KeysOfTheRecordAndWhatIsLeftOut) {
  Facts f;
  f.rev = 7;
  f.epoch = "00000000000000ab";
  f.host.port = 1212;
  f.sync.key_stopped = true;
  f.folders.push_back({.id = "f1", .path = "/h/<p>", .origin = {.kind = "local"}});
  f.documents.push_back({.id = "d1"});
  auto v = json::Read(FactsJSON(f));
  ASSERT_TRUE(v) << FactsJSON(f);
  EXPECT_EQ((*v)["rev"].AsUint().value_or(0), 7u);
  EXPECT_EQ((*v)["host"]["port"].AsInt().value_or(0), 1212);
  EXPECT_EQ((*v)["folders"][0]["path"].string(), "/h/<p>");
  EXPECT_FALSE((*v)["folders"][0]["origin"].object().Contains("username"));
  EXPECT_TRUE((*v)["documents"][0]["openedAt"].IsNull());
  EXPECT_TRUE((*v)["move"].IsNull());
  EXPECT_TRUE((*v)["update"]["ready"].IsNull());
  // The stopped sync key is never written; empty optional lists are left out.
  EXPECT_FALSE((*v)["sync"].object().Contains("keyStopped"));
  for (const char* key :
       {"deniedDocuments", "linkedFiles", "serviceGrants", "newApp", "notice", "programsRetiredNotice"}) {
    EXPECT_FALSE(v->object().Contains(key)) << key;
  }
  for (const char* key : {"installedApps", "runningNow", "pageGrants", "requests", "events", "seen"}) {
    EXPECT_TRUE((*v)[key].IsArray()) << key;
  }
  // Any fact that changes changes the text.
  Facts g = f;
  g.denied_documents = {"/h/a.html"};
  EXPECT_NE(FactsJSON(g), FactsJSON(f));
  g = f;
  g.folders[0].missing = true;
  EXPECT_NE(FactsJSON(g), FactsJSON(f));
}

}  // namespace
}  // namespace fernwick::appcore
