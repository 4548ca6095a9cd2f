#include "core/history/loss_guard/records_json.h"

#include <gtest/gtest.h>

#include "core/history/loss_guard/test_values.h"
#include "lib/json/reader.h"
#include "lib/json/writer.h"

namespace fernwick::dataguard {
namespace {

TEST(RecordsJSON, DestructionKeysInOrder) {
  Destruction d = ClassifyDestruction(J(R"({"api":{"a":"x","b":"yy"}})"), J(R"({"api":{"b":"yy"}})"));
  EXPECT_EQ(*json::Write(DestructionJSON(d)),
            R"({"destroyedLeaves":1,"removedItems":0,"itemWipes":0,"hugeWipes":0,"placeholderResets":0,)"
            R"("modifiedAtoms":0,"leafCount":2,"codecLeaves":0,"codecDestroyedLeaves":0,"meaningfulCount":2,)"
            R"("destroyedMass":1,"totalMass":3,"leafFrac":0.5,"massFrac":0.3333333333333333,"resetFrac":0,)"
            R"("anyDestruction":true,"fuzzyFallback":false,"paths":["api.a"]})");
  EXPECT_EQ(*json::Write(DestructionJSON(Destruction{})["paths"]), "[]");
}

TEST(RecordsJSON, TypedValuesRoundTrip) {
  std::vector<TypedValue> list = {{"api.title", "\"New\"", "New", 1700000000123, "\"Old\""},
                                  {"api.tags[*]", "\"x\"", "x", 5, ""}};
  json::Value v = TypedListJSON(list);
  EXPECT_EQ(*json::Write(v), R"([{"path":"api.title","digest":"\"New\"","preview":"New","at":1700000000123,)"
                             R"("prev":"\"Old\""},{"path":"api.tags[*]","digest":"\"x\"","preview":"x","at":5}])");
  auto back = TypedListFromJSON(*json::Read(*json::Write(v)));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, list);

  for (const char* bad : {R"([{"path":"a","digest":"1","preview":"1"}])", R"([{"path":1,"digest":"1","preview":"1","at":1}])",
                          R"([{"path":"a","digest":"1","preview":"1","at":1.5}])", R"({"path":"a"})", R"([3])"}) {
    auto r = TypedListFromJSON(*json::Read(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().message().starts_with("dataguard: ")) << r.error().message();
  }
  EXPECT_EQ(*json::Write(PreviewRowJSON({"k", "n", "y"})), R"({"key":"k","now":"n","yours":"y"})");
}

}  // namespace
}  // namespace fernwick::dataguard
