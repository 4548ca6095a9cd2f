#include "core/data/rules/stale_mark.h"

#include <gtest/gtest.h>

namespace fernwick::dataapi {
namespace {

TEST(StaleMarkTest, Placement) {
  const std::string m(kStaleMark);
  struct Case {
    std::string page;
    std::string want;
  } cases[] = {
      {"<html><head><title>t</title></head><body>x</body></html>",
       "<html><head><title>t</title>" + m + "</head><body>x</body></html>"},
      {"<html><head><title>t</title><body>x", "<html><head>" + m + "<title>t</title><body>x"},
      {"<body>x</body>", "<head>" + m + "</head><body>x</body>"},
      {"just text", "just text"},
      {"</body><p>x", "</body><p>x"},
      {"<!-- <head></head> --><script>'<body>'</script><body>", "<!-- <head></head> --><script>'<body>'</script><head>" +
                                                                   m + "</head><body>"},
      {"<!-- " + m + " --><body>", "<!-- " + m + " --><body>"},
      {"<HEAD></HEAD>", "<HEAD>" + m + "</HEAD>"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithStaleMark(c.page), c.want) << c.page;
}

}  // namespace
}  // namespace fernwick::dataapi
