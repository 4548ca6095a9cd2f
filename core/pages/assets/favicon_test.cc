#include "core/pages/assets/favicon.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace fernwick::server::assets {
namespace {

uint32_t At16(const std::string& s, size_t i) {
  return static_cast<uint8_t>(s[i]) | static_cast<uint32_t>(static_cast<uint8_t>(s[i + 1])) << 8;
}
uint32_t At32(const std::string& s, size_t i) { return At16(s, i) | At16(s, i + 2) << 16; }

// The icon file holds its four images where its directory says, each a
// 32-bit bitmap of the named side whose middle is opaque and whose corner
// is clear.
TEST(Favicon, IconFileOfFourImages) {
  const std::string& ico = FaviconICO();
  ASSERT_GE(ico.size(), 6u + 4 * 16);
  EXPECT_EQ(At16(ico, 0), 0u);
  EXPECT_EQ(At16(ico, 2), 1u);
  ASSERT_EQ(At16(ico, 4), 4u);
  size_t end = 6 + 4 * 16;
  const int sides[] = {64, 48, 32, 16};
  for (int i = 0; i < 4; ++i) {
    size_t e = 6 + 16 * static_cast<size_t>(i);
    int n = sides[i];
    EXPECT_EQ(static_cast<uint8_t>(ico[e]), n);
    EXPECT_EQ(static_cast<uint8_t>(ico[e + 1]), n);
    EXPECT_EQ(At16(ico, e + 6), 32u);
    uint32_t size = At32(ico, e + 8), offset = At32(ico, e + 12);
    ASSERT_EQ(offset, end) << n;
    size_t mask = static_cast<size_t>((n + 31) / 32 * 4) * n;
    ASSERT_EQ(size, 40 + static_cast<size_t>(n) * n * 4 + mask) << n;
    end += size;
    ASSERT_LE(end, ico.size());
    EXPECT_EQ(At32(ico, offset + 4), static_cast<uint32_t>(n));
    EXPECT_EQ(At32(ico, offset + 8), static_cast<uint32_t>(2 * n));
    // Rows run bottom to top: pixel (x, y) is at row n - 1 - y.
    auto alpha = [&](int x, int y) {
      return static_cast<uint8_t>(ico[offset + 40 + (static_cast<size_t>(n - 1 - y) * n + x) * 4 + 3]);
    };
    EXPECT_EQ(alpha(n / 2, n / 3), 255) << n;
    EXPECT_EQ(alpha(0, 0), 0) << n;
    EXPECT_EQ(alpha(n - 1, 0), 0) << n;
  }
  EXPECT_EQ(end, ico.size());
}

TEST(Favicon, DrawingOnTheSquareViewBox) {
  const std::string& svg = FaviconSVG();
  EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1024 1024\">")) << svg;
  EXPECT_TRUE(svg.ends_with("</svg>\n")) << svg;
}

}  // namespace
}  // namespace fernwick::server::assets
