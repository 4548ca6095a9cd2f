#include "core/apps/powers/served.h"

#include <gtest/gtest.h>

#include <string>

namespace fernwick::pageapps {
namespace {

// Random bytes that count up, so tokens are known in advance.
struct Counter {
  uint64_t next = 0;
  std::string operator()(size_t n) {
    std::string out(n, '\0');
    uint64_t v = next++;
    for (size_t i = 0; i < 8 && i < n; ++i) out[n - 1 - i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  }
};

const std::string kHash(64, 'a');

TEST(Served, ATokenIsClaimedOnceForItsPathWithinItsLife) {
  base::FakeClock clock;
  Served served(clock, Counter{});
  const std::string t = served.Mint("/docs/a.html", kHash, {"https://x/a.js"}, {"files"});
  EXPECT_EQ(t, std::string(32, '0'));
  auto got = served.Claim(t, "/docs/a.html");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (Loaded{"/docs/a.html", kHash, {"https://x/a.js"}, {"files"}}));
  EXPECT_FALSE(served.Claim(t, "/docs/a.html").has_value());

  const std::string other = served.Mint("/docs/a.html", kHash, {}, {});
  EXPECT_FALSE(served.Claim(other, "/docs/b.html").has_value());
  EXPECT_FALSE(served.Claim(other, "/docs/a.html").has_value());  // gone with the failed claim

  const std::string unknown_code = served.Mint("/docs/a.html", "", {}, {});
  EXPECT_FALSE(served.Claim(unknown_code, "/docs/a.html").has_value());

  const std::string at_limit = served.Mint("/docs/a.html", kHash, {}, {});
  const std::string late = served.Mint("/docs/b.html", kHash, {}, {});
  clock.Advance(std::chrono::seconds(300));
  EXPECT_TRUE(served.Claim(at_limit, "/docs/a.html").has_value());
  clock.Advance(std::chrono::seconds(1));
  EXPECT_FALSE(served.Claim(late, "/docs/b.html").has_value());
}

TEST(Served, TheMintPastTheLimitDropsTheOldest) {
  base::FakeClock clock;
  Served served(clock, Counter{});
  std::vector<std::string> tokens;
  for (int i = 0; i < 1025; ++i) {
    tokens.push_back(served.Mint("/docs/a.html", kHash, {}, {}));
    clock.Advance(std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(served.Claim(tokens[0], "/docs/a.html").has_value());
  EXPECT_TRUE(served.Claim(tokens[1], "/docs/a.html").has_value());
  EXPECT_TRUE(served.Claim(tokens[1024], "/docs/a.html").has_value());
}

TEST(Served, AnAskedTokenIsMintedWhenItHasTheFormAndIsNotHeld) {
  base::FakeClock clock;
  Served served(clock, Counter{});
  const std::string asked = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(served.Mint("/docs/a.html", kHash, {}, {"files"}, asked), asked);
  // Held already: the second load gets a random one, the first keeps its own.
  const std::string again = served.Mint("/docs/a.html", kHash, {}, {}, asked);
  EXPECT_NE(again, asked);
  EXPECT_EQ(again.size(), 32u);
  for (const std::string bad : {"0123456789ABCDEF0123456789ABCDEF", "0123456789abcdef", "0123456789abcdef0123456789abcdeg",
                                "0123456789abcdef0123456789abcdef0", ""})
    EXPECT_NE(served.Mint("/docs/a.html", kHash, {}, {}, bad), bad) << bad;
  auto got = served.Claim(asked, "/docs/a.html");
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Can, std::vector<std::string>{"files"});
  // Claimed, the value may be asked for again.
  EXPECT_EQ(served.Mint("/docs/a.html", kHash, {}, {}, asked), asked);
}

TEST(Served, TheDefaultStoreMintsRandomTokens) {
  Served served;
  const std::string a = served.Mint("/a", kHash, {}, {}), b = served.Mint("/a", kHash, {}, {});
  EXPECT_EQ(a.size(), 32u);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(a, b);
  EXPECT_TRUE(served.Claim(b, "/a").has_value());
}

}  // namespace
}  // namespace fernwick::pageapps
