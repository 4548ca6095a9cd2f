#include "core/history/loss_guard/client_event.h"

#include <gtest/gtest.h>

#include "core/history/loss_guard/destruction.h"
#include "core/history/loss_guard/fire_rule.h"
#include "core/history/loss_guard/island.h"
#include "core/history/loss_guard/guard_fixture.h"
#include "core/history/loss_guard/island_extractor.h"
#include "core/history/loss_guard/test_values.h"
#include "lib/json/writer.h"

namespace fernwick::dataguard {
namespace {

using testing::GuardFixture;
using testing::TodoPage;

std::string Text(const json::Value& v) { return json::Write(v).value_or("<unwritable>"); }

TEST(TypedRows, NewestFirstAtMostTwelveEqualTimesInStoredOrder) {
  std::vector<TypedValue> typed;
  for (int i = 0; i < 15; ++i) typed.push_back(TypedValue{"p" + std::to_string(i), "d", "v" + std::to_string(i), i % 5});
  std::vector<TypedRow> rows = TypedRows(typed);
  ASSERT_EQ(rows.size(), 12u);
  std::vector<std::string> paths;
  for (const TypedRow& r : rows) paths.push_back(r.Path);
  EXPECT_EQ(paths, (std::vector<std::string>{"p4", "p9", "p14", "p3", "p8", "p13", "p2", "p7", "p12", "p1", "p6",
                                             "p11"}));
  EXPECT_EQ(rows[0].Yours, "v4");
  EXPECT_EQ(rows[0].At, 4);
  EXPECT_TRUE(TypedRows({}).empty());
}

// Whether an event can restore is read off the islands; each case agrees
// with what a real write-back through the page does.
TEST(RestorableFrom, AgreesWithTheWriteBack) {
  const std::string page = TodoPage("Groceries", {{1, "Milk"}});
  auto current = ExtractIsland(page);
  ASSERT_TRUE(current && *current);
  struct Case {
    const char* name;
    const char* recoverable;
    bool want;
  } cases[] = {
      {"same keys", R"({"api":{"title":"G","todos":[{"id":"1","text":"Milk"},{"id":"2","text":"Eggs"}]},"@form":"stored"})", true},
      {"a key the rules read left out", R"({"api":{"title":"G"},"@form":"stored"})", false},
      {"a key the rules do not read", R"({"api":{"title":"x","extra":1},"@form":"stored"})", false},
      {"no data key", R"({"other":{},"@form":"stored"})", false},
      {"sheet", R"({"api":{"s":[]},"@codecs":{"api":{"s":"sheet"}},"@form":"stored"})", false},
  };
  IslandExtractor ext;
  for (const Case& c : cases) {
    dataapi::Value rec = J(c.recoverable);
    EXPECT_EQ(RestorableFrom(rec, **current), c.want) << c.name;
    EXPECT_EQ(ext.CanRestore(page, rec), c.want) << c.name;
  }
  // A page whose data cannot be read, or no recoverable island.
  EXPECT_FALSE(RestorableFrom(J(cases[0].recoverable), dataapi::Value()));
  EXPECT_FALSE(RestorableFrom(dataapi::Value(), **current));
}

TEST(ClientEventJSON, KeysInOrderOptionalOnesLeftOut) {
  ClientEvent e;
  e.ID = "id1";
  e.FirstDetectedAt = 5;
  e.LastWriteAt = 6;
  e.Summary.Provenance = "external";
  e.Preview = {PreviewRow{"title", "b", "a"}};
  e.FieldCount = 1;
  e.Status = "pending";
  EXPECT_EQ(Text(ClientEventJSON(e)),
            R"({"id":"id1","firstDetectedAt":5,"lastWriteAt":6,"lossSummary":{"provenance":"external",)"
            R"("destroyedAtoms":0,"removedItems":0,"modifiedAtoms":0,"paths":[]},"fieldCount":1,)"
            R"("preview":[{"key":"title","now":"b","yours":"a"}],"droppedAdditions":0,"restorable":false,)"
            R"("canRevert":false,"status":"pending","canPutBack":false})");
  e.Reason = "recent";
  e.Typed = {TypedRow{"api.title", "Mine", 7}};
  std::string text = Text(ClientEventJSON(e));
  EXPECT_NE(text.find(R"("status":"pending","reason":"recent","typed":[{"path":"api.title","yours":"Mine","at":7}],)"
                      R"("canPutBack":false})"),
            std::string::npos)
      << text;
}

TEST(ClientEvent, LossSummaryKeepsTheFirstTwelvePaths) {
  GuardFixture f;
  std::vector<std::pair<int, std::string>> items;
  for (int i = 1; i <= 20; ++i) items.emplace_back(i, "item " + std::to_string(i));
  const std::string full = TodoPage("List", items);
  EXPECT_FALSE(f.Observe(f.Obs("p", full, std::nullopt, kUIGestured)));
  // Every item keeps its id and loses its text.
  std::vector<std::pair<int, std::string>> blank;
  for (int i = 1; i <= 20; ++i) blank.emplace_back(i, "");
  auto ev = f.Observe(f.Obs("p", TodoPage("List", blank), full, kUIBackground));
  ASSERT_TRUE(ev);
  EXPECT_EQ(ev->Summary.DestroyedAtoms, 20);
  ASSERT_EQ(ev->Summary.Paths.size(), kMaxSummaryPaths);
  Destruction d = ClassifyDestruction(*ExtractIsland(full).value(), *ExtractIsland(TodoPage("List", blank)).value());
  ASSERT_GT(d.Paths.size(), kMaxSummaryPaths);
  EXPECT_EQ(ev->Summary.Paths, std::vector<std::string>(d.Paths.begin(), d.Paths.begin() + kMaxSummaryPaths));
  // Lists of one length show no preview rows; the blank items are what a
  // restore would drop.
  EXPECT_EQ(ev->FieldCount, 0);
  EXPECT_EQ(ev->DroppedAdditions, 20);
}

}  // namespace
}  // namespace fernwick::dataguard
