#include "lib/http/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace http {
namespace {

// Hands out its data a few bytes per read, then fails at fail_at when set.
class Trickle : public Reader {
 public:
  Trickle(std::string data, size_t step, std::optional<size_t> fail_at = std::nullopt)
      : data_(std::move(data)), step_(step), fail_at_(fail_at) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (fail_at_ && off_ >= *fail_at_) return base::Fail("http: connection reset");
    size_t k = std::min({n, step_, data_.size() - off_});
    std::copy_n(data_.data() + off_, k, buf);
    off_ += k;
    return k;
  }

 private:
  std::string data_;
  size_t step_;
  std::optional<size_t> fail_at_;
  size_t off_ = 0;
};

TEST(ReadAll, WithASizeHintReadsTheWholeBodyWhateverItsLength) {
  std::string body(100000, 'x');
  for (size_t i = 0; i < body.size(); i += 7) body[i] = static_cast<char>('a' + i % 26);
  struct Case {
    const char* what;
    size_t length;
    size_t hint;
  } cases[] = {
      {"the declared length", 100000, 100000},
      {"a shorter body than declared", 60000, 100000},
      {"a longer body than declared", 100000, 30000},
      {"an empty body", 0, 4096},
      {"no hint", 100000, 0},
  };
  for (const Case& c : cases) {
    for (size_t step : {size_t{1} << 20, size_t{999}}) {
      for (bool growing : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + " in reads of " + std::to_string(step) + (growing ? ", growing" : ""));
        Trickle r(body.substr(0, c.length), step);
        auto got = growing ? ReadAllGrowing(r, c.hint) : ReadAll(r, c.hint);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_EQ(*got, body.substr(0, c.length));
      }
    }
  }
}

TEST(ReadAll, WithASizeHintReportsFailuresAndTheLimit) {
  const std::string body(50000, 'y');
  for (size_t hint : {size_t{0}, size_t{50000}, size_t{10000}}) {
    SCOPED_TRACE(hint);
    for (bool growing : {false, true}) {
      Trickle broken(body, 4096, 20000);
      auto got = growing ? ReadAllGrowing(broken, hint) : ReadAll(broken, hint);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), "http: connection reset");

      Trickle source(body, 4096);
      LimitReader limited(source, 30000);
      auto over = growing ? ReadAllGrowing(limited, hint) : ReadAll(limited, hint);
      ASSERT_FALSE(over);
      EXPECT_TRUE(over.error().Is(base::kTooLarge)) << over.error().message();
    }
  }
}

// A claim of 20 MiB with a few bytes behind it holds a buffer of what
// came, not of the claim.
TEST(ReadAllGrowing, TheClaimIsNotReservedAhead) {
  Trickle r(std::string(1000, 'z'), 100);
  auto got = ReadAllGrowing(r, size_t{20} << 20);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 1000u);
  EXPECT_LE(got->capacity(), kFirstGrowingRead);
}

}  // namespace
}  // namespace http
