#include "core/data/sheets/order_key.h"

#include <gtest/gtest.h>

namespace fernwick::gridcodec {
namespace {

using Opt = std::optional<std::string_view>;

TEST(KeyBetween, ExampleTable) {
  const struct {
    Opt a, b;
    std::string want;
  } cases[] = {
      {{}, {}, "V"},      {"V", {}, "l"},      {{}, "V", "G"},     {"a", "b", "aV"},
      {"z", {}, "zV"},    {"y", {}, "z"},      {"zz", {}, "zzV"},  {"a", "a1", "a0V"},
      {{}, "01", "00V"},  {"aV", "b", "al"},   {"U", "V", "UV"},
  };
  for (const auto& c : cases) {
    auto got = KeyBetween(c.a, c.b);
    ASSERT_TRUE(got.has_value()) << c.a.value_or("-") << " " << c.b.value_or("-") << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.a.value_or("-") << " " << c.b.value_or("-");
    if (c.a) {
      EXPECT_LT(*c.a, *got);
    }
    if (c.b) {
      EXPECT_LT(*got, *c.b);
    }
    EXPECT_TRUE(IsOrderKey(*got));
  }
}

TEST(KeyBetween, RefusesBadAndDisorderedBounds) {
  const struct {
    Opt a, b;
    std::string message;
  } cases[] = {
      {"a0", {}, "grid codec: invalid order key a0"},
      {"", {}, "grid codec: invalid order key "},
      {{}, "a-b", "grid codec: invalid order key a-b"},
      {"b", "b", "grid codec: order key b is not before b"},
      {"c", "b", "grid codec: order key c is not before b"},
  };
  for (const auto& c : cases) {
    auto got = KeyBetween(c.a, c.b);
    ASSERT_FALSE(got.has_value()) << c.message;
    EXPECT_EQ(got.error().message(), c.message);
  }
}

TEST(KeyBetween, RepeatedAppendsAndSplitsStayOrdered) {
  std::string last = "z";
  for (int i = 0; i < 500; i++) {
    auto next = KeyBetween(last, {});
    ASSERT_TRUE(next.has_value());
    ASSERT_LT(last, *next);
    last = *next;
  }
  // Splitting the same gap again and again keeps every key strictly inside.
  std::string lo = "a", hi = "b";
  for (int i = 0; i < 200; i++) {
    auto mid = KeyBetween(lo, hi);
    ASSERT_TRUE(mid.has_value());
    ASSERT_LT(lo, *mid);
    ASSERT_LT(*mid, hi);
    ASSERT_TRUE(IsOrderKey(*mid));
    (i % 2 ? lo : hi) = *mid;
  }
}

}  // namespace
}  // namespace fernwick::gridcodec
