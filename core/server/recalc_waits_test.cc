// How recalculation waits end.
#include "core/server/recalc_waits.h"

#include <gtest/gtest.h>

#include "lib/http/request.h"

namespace fernwick::server {
namespace {

TEST(RecalcWaits, EndingsOfAWait) {
  RecalcWaitTable table;
  const base::Context ctx = base::Background();
  // No tab heard of the write: no browser, at once.
  auto none = table.Park("/p.html", "aaaa");
  ASSERT_TRUE(none);
  none->ExpectTabs(0);
  EXPECT_EQ(table.Await(ctx, none, 15000).code, "no-browser");
  // A tab's successful save of the written tag settles it.
  auto saved = table.Park("/p.html", "bbbb");
  EXPECT_TRUE(table.Matching("/p.html", "bbbb"));
  EXPECT_FALSE(table.Matching("/p.html", "cccc"));
  saved->ExpectTabs(1);
  table.SaveFinished("/p.html", "bbbb", true, false);
  EXPECT_TRUE(table.Await(ctx, saved, 15000).recalculated);
  EXPECT_FALSE(table.Matching("/p.html", "bbbb"));  // dropped once awaited
  // Every asked tab refused: save-refused.
  auto refused = table.Park("/p.html", "dddd");
  refused->ExpectTabs(1);
  table.SaveFinished("/p.html", "dddd", false, false);
  EXPECT_EQ(table.Await(ctx, refused, 15000).code, "save-refused");
  // The write's own request ended: timeout.
  auto cancelled = table.Park("/p.html", "eeee");
  cancelled->ExpectTabs(1);
  base::Context cctx = base::WithCancel(ctx);
  cctx.Cancel();
  EXPECT_EQ(table.Await(cctx, cancelled, 15000).code, "timeout");
  // Shutdown ends waits now and later.
  table.Shutdown();
  auto late = table.Park("/p.html", "ffff");
  late->ExpectTabs(1);
  EXPECT_EQ(table.Await(ctx, late, 15000).code, "no-browser");
}

TEST(RecalcWaits, RequestParsing) {
  struct Case {
    std::string query;
    bool query_rules;
    std::string error;  // "" when accepted
    int64_t total = 0;
  } cases[] = {
      {"", false, "", -1},
      {"recalculate=wait", false, "", 8000},
      {"recalculate=wait&timeout=500", false, "", 500},
      {"recalculate=wait&timeout=15000", false, "", 15000},
      {"recalculate=wait&timeout=499", false, "Invalid timeout"},
      {"recalculate=wait&timeout=15001", false, "Invalid timeout"},
      {"recalculate=wait&timeout=abc", false, "Invalid timeout"},
      {"recalculate=now", false, "Invalid recalculate"},
      {"recalculate", false, "Invalid recalculate"},
      {"recalculate=wait", true, "Invalid recalculate"},
  };
  for (const Case& c : cases) {
    http::Request r = http::Request::Make("POST", "/_/api/p.html?" + c.query);
    auto got = RecalcRequestFor(r, c.query_rules);
    if (!c.error.empty()) {
      ASSERT_FALSE(got) << c.query;
      EXPECT_EQ(got.error().error, c.error) << c.query;
      continue;
    }
    ASSERT_TRUE(got) << c.query;
    if (c.total < 0) EXPECT_FALSE(got->has_value()) << c.query;
    else EXPECT_EQ((*got)->total_ms, c.total) << c.query;
  }
}

}  // namespace
}  // namespace fernwick::server
