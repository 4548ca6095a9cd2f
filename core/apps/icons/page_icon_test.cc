#include "core/apps/icons/page_icon.h"

#include <string>

#include <gtest/gtest.h>

#include "core/apps/icons/codecs.h"
#include "core/apps/icons/monogram.h"
#include "lib/base/encoding.h"
#include "lib/base/file_util.h"
#include "lib/base/filepath.h"

namespace fernwick::pageapps {
namespace {

namespace fp = base::filepath;

// A w by h PNG: its left half transparent, its right half the colour.
std::string HalfPNG(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  Image img(w, h);
  for (int y = 0; y < h; y++) {
    for (int x = w / 2; x < w; x++) {
      uint8_t* p = img.at(x, y);
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    }
  }
  return *EncodePNG(img);
}

std::array<uint8_t, 4> Pixel(const Image& img, int x, int y) {
  const uint8_t* p = img.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

class PageIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = *base::MakeTempDir("page-icon-");
    doc_ = fp::Join(dir_, "site", "app.html");
    ASSERT_TRUE(base::MkdirAll(fp::Join(dir_, "site", "img")));
    ASSERT_TRUE(base::WriteFile(fp::Join(dir_, "site", "img", "small.png"), HalfPNG(64, 64, 0, 0, 255)));
    ASSERT_TRUE(base::WriteFile(fp::Join(dir_, "site", "img", "touch.png"), HalfPNG(180, 180, 255, 0, 0)));
    ASSERT_TRUE(base::WriteFile(fp::Join(dir_, "site", "img", "mid.png"), HalfPNG(100, 100, 255, 0, 0)));
    ASSERT_TRUE(base::WriteFile(fp::Join(dir_, "site", "img", "wide.png"), HalfPNG(2000, 1000, 0, 255, 0)));
    ASSERT_TRUE(base::WriteFile(fp::Join(dir_, "outside.png"), HalfPNG(200, 200, 255, 0, 0)));
    ASSERT_TRUE(base::Symlink(fp::Join(dir_, "outside.png"), fp::Join(dir_, "site", "img", "out.png")));
  }
  void TearDown() override { (void)base::RemoveAll(dir_); }
  std::string dir_, doc_;
};

TEST_F(PageIconTest, PicksTheFirstUsableIconAndFramesIt) {
  std::string png_data = "data:image/png;base64," + base::Base64Encode(HalfPNG(128, 128, 255, 0, 0));
  struct Case {
    std::string name, page;
    bool icon;
  } cases[] = {
      {"touch icon wins over a small icon",
       R"(<link rel="icon" href="img/small.png"><link rel="apple-touch-icon" href=" img/touch.png ">)", true},
      {"png data url", "<link rel=icon href=\"" + png_data + "\">", true},
      {"percent-decoded path", R"(<link rel="ICON shortcut" href="img/%74ouch.png?v=1#x">)", true},
      {"100 pixels only", R"(<link rel="icon" href="img/mid.png">)", false},
      {"svg data url", R"(<link rel="icon" href="data:image/svg+xml;base64,PHN2Zy8+">)", false},
      {"png data url without base64", R"(<link rel="icon" href="data:image/png,abc">)", false},
      {"climbs out", R"(<link rel="icon" href="../outside.png">)", false},
      {"link out of the folder", R"(<link rel="icon" href="img/out.png">)", false},
      {"absolute path", "<link rel=\"icon\" href=\"" + fp::Join(dir_, "site", "img", "touch.png") + "\">", false},
      {"scheme", R"(<link rel="icon" href="file:img/touch.png">)", false},
      {"host", R"(<link rel="icon" href="//example.com/img/touch.png">)", false},
      {"no links", "<p>hi</p>", false},
  };
  for (const auto& c : cases) {
    auto icon = DocumentIcon(doc_, c.page);
    ASSERT_EQ(icon.has_value(), c.icon) << c.name;
    if (!icon) continue;
    EXPECT_EQ(icon->w, 1024) << c.name;
    // The image's transparent left half shows the light tile, its right
    // half its own red; the corners stay clear.
    EXPECT_EQ(Pixel(*icon, 300, 512), (std::array<uint8_t, 4>{246, 247, 249, 255})) << c.name;
    EXPECT_EQ(Pixel(*icon, 700, 512), (std::array<uint8_t, 4>{255, 0, 0, 255})) << c.name;
    EXPECT_EQ(Pixel(*icon, 110, 110)[3], 0) << c.name;
    EXPECT_EQ(Pixel(*icon, 50, 512)[3], 0) << c.name;
  }
}

TEST_F(PageIconTest, AWideIconIsCroppedToItsMiddle) {
  // 2000 by 1000, right half green: the middle 1000 square is half clear.
  auto icon = DocumentIcon(doc_, R"(<link rel="icon" href="img/wide.png">)");
  ASSERT_TRUE(icon);
  EXPECT_EQ(Pixel(*icon, 300, 512), (std::array<uint8_t, 4>{246, 247, 249, 255}));
  EXPECT_EQ(Pixel(*icon, 700, 512), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST(Monogram, ColourLetterAndClearCorners) {
  auto png = AppIconPNG("", "", "abc");
  ASSERT_TRUE(png) << png.error().message();
  auto img = DecodeImage(*png);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->w, 256);
  ASSERT_EQ(img->h, 256);
  EXPECT_EQ(Pixel(*img, 0, 0)[3], 0);
  EXPECT_EQ(Pixel(*img, 255, 255)[3], 0);
  EXPECT_EQ(Pixel(*img, 29, 29)[3], 0);      // outside the rounded corner
  EXPECT_EQ(Pixel(*img, 35, 128), (std::array<uint8_t, 4>{0x2F, 0x5F, 0x5A, 255}));
  bool letter = false;
  for (int y = 0; y < 256 && !letter; y++) {
    for (int x = 0; x < 256 && !letter; x++) letter = Pixel(*img, x, y) == std::array<uint8_t, 4>{0xF6, 0xF7, 0xF9, 255};
  }
  EXPECT_TRUE(letter);
  // A name without a letter is the plain square.
  auto plain = Monogram("...");
  ASSERT_TRUE(plain);
  const uint8_t* bg = MonogramColour("...");
  for (int y = 200; y < 824; y += 13) {
    for (int x = 200; x < 824; x += 13) ASSERT_EQ(Pixel(*plain, x, y), (std::array<uint8_t, 4>{bg[0], bg[1], bg[2], 255}));
  }
}

TEST(Monogram, FirstLetter) {
  struct Case {
    std::string name, want;
  } cases[] = {
      {"abc", "A"}, {"  9 lives", "9"}, {"...", ""}, {"\xff\xfe" "é", "É"}, {"-ßx", "ß"}, {"", ""}, {"¼x", "X"},
  };
  for (const auto& c : cases) EXPECT_EQ(FirstLetter(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace fernwick::pageapps
