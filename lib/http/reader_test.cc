#include "lib/http/reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "lib/http/trickle_reader_for_test.h"

namespace http {
namespace {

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
        TrickleReader r(body.substr(0, c.length), step);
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
      TrickleReader broken(body, 4096, 20000);
      auto got = growing ? ReadAllGrowing(broken, hint) : ReadAll(broken, hint);
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), "http: connection reset");

      TrickleReader source(body, 4096);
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
  TrickleReader r(std::string(1000, 'z'), 100);
  auto got = ReadAllGrowing(r, size_t{20} << 20);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), 1000u);
  EXPECT_LE(got->capacity(), kFirstGrowingRead);
}

// A body longer than the first blocks is read whole wherever it ends: in
// the blocks read before half the claim came, after it, at the claim or
// past it.
TEST(ReadAllGrowing, ReadsTheWholeBodyWhereverItEndsAgainstTheClaim) {
  const size_t claim = (size_t{1} << 20) + 12345;
  std::string body(claim + 70000, 'x');
  for (size_t i = 0; i < body.size(); i += 13) body[i] = static_cast<char>('a' + i % 26);
  struct Case {
    const char* what;
    size_t length;
  } cases[] = {
      {"within the second block", kFirstGrowingRead + 1000},
      {"at the end of a block", 4 * kFirstGrowingRead},
      {"a byte short of half the claim", claim / 2},
      {"after half the claim", claim / 2 + 70000},
      {"a byte short of the claim", claim - 1},
      {"at the claim", claim},
      {"past the claim", claim + 70000},
  };
  for (const Case& c : cases) {
    for (size_t step : {size_t{1} << 20, size_t{4099}}) {
      SCOPED_TRACE(std::string(c.what) + " in reads of " + std::to_string(step));
      TrickleReader r(body.substr(0, c.length), step);
      auto got = ReadAllGrowing(r, claim);
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->size(), c.length);
      EXPECT_TRUE(*got == body.substr(0, c.length));
      // Up to the claim, nothing past it is held.
      if (c.length <= claim) {
        EXPECT_LE(got->capacity(), claim);
      }
    }
  }
  // A failure in the blocks or after them is told.
  for (size_t fail_at : {3 * kFirstGrowingRead, claim - 5000}) {
    TrickleReader broken(body, 4099, fail_at);
    auto got = ReadAllGrowing(broken, claim);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), "http: connection reset");
  }
}

// A claim of 20 MiB behind which a few hundred kilobytes come holds about
// what came.
TEST(ReadAllGrowing, ALargeClaimWithLessBehindItHoldsWhatCame) {
  for (size_t sent : {size_t{300000}, size_t{3} << 20}) {
    SCOPED_TRACE(sent);
    TrickleReader r(std::string(sent, 'q'), 65536);
    auto got = ReadAllGrowing(r, size_t{20} << 20);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), sent);
    EXPECT_LE(got->capacity(), sent + sent / 8);
  }
}


// Told as they land, the bytes a reader on another thread follows are the
// answer's, the first block as edited, wherever the body ends against the
// claim; one past the claim, or a failure, ends the telling incomplete.
TEST(ReadAllGrowing, ATakerFollowsTheBytesAsTheyLand) {
  const size_t claim = (size_t{1} << 20) + 12345;
  std::string body(claim + 70000, 'x');
  for (size_t i = 0; i < body.size(); i += 13) body[i] = static_cast<char>('a' + i % 26);
  // (The edit takes ten bytes out of the first block, as a stripped
  // attribute would.)
  const auto edit = [](std::string& first) { first.erase(5, 10); };
  for (size_t length : {size_t{40}, kFirstGrowingRead + 1000, claim / 2 + 70000, claim - 1, claim, claim + 70000}) {
    for (size_t step : {size_t{1} << 20, size_t{4099}}) {
      SCOPED_TRACE(std::to_string(length) + " in reads of " + std::to_string(step));
      base::ArrivingBytes told(1);
      std::string seen;
      std::thread taker([&] {
        while (auto view = told.Next(0, 50000)) seen.append(*view);
      });
      TrickleReader r(body.substr(0, length), step);
      auto got = ReadAllGrowing(r, claim, told, edit);
      taker.join();
      ASSERT_TRUE(got) << got.error().message();
      std::string expected = body.substr(0, length);
      expected.erase(5, 10);
      EXPECT_TRUE(*got == expected);
      EXPECT_EQ(told.Complete(), length <= claim);
      if (length <= claim) {
        EXPECT_TRUE(seen == expected);
      }
    }
  }
  for (size_t fail_at : {size_t{100}, 3 * kFirstGrowingRead, claim - 5000}) {
    base::ArrivingBytes told(1);
    std::thread taker([&] {
      while (told.Next(0, 50000)) {
      }
    });
    TrickleReader broken(body, 4099, fail_at);
    auto got = ReadAllGrowing(broken, claim, told, edit);
    taker.join();
    ASSERT_FALSE(got);
    EXPECT_FALSE(told.Complete());
  }
}

}  // namespace
}  // namespace http
