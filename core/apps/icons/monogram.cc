#include "core/apps/icons/monogram.h"

#include <cmath>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_BBOX_H
#include <unicode/uchar.h>

#include "core/apps/icons/embedded_font.h"
#include "lib/base/utf8.h"

namespace fernwick::pageapps {

namespace {

constexpr uint8_t kColours[6][3] = {{200, 107, 60}, {63, 110, 140}, {78, 122, 79},
                                    {138, 79, 125}, {176, 138, 46}, {47, 95, 90}};

std::string EncodeRune(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The first letter or digit as a code point, 0 when none.
char32_t FirstRune(std::string_view name) {
  size_t i = 0;
  while (i < name.size()) {
    auto [r, n] = base::DecodeRune(name.substr(i));
    i += n == 0 ? 1 : n;
    if (r == base::kRuneError && n <= 1) continue;
    UChar32 c = static_cast<UChar32>(r);
    if (u_isalpha(c) || u_charType(c) == U_DECIMAL_DIGIT_NUMBER) return static_cast<char32_t>(u_toupper(c));
  }
  return 0;
}

struct FtLib {
  FT_Library lib = nullptr;
  ~FtLib() {
    if (lib != nullptr) FT_Done_FreeType(lib);
  }
};
struct FtFace {
  FT_Face face = nullptr;
  ~FtFace() {
    if (face != nullptr) FT_Done_Face(face);
  }
};

base::Error FontError(int code) { return base::Error("pageapps: the monogram face cannot be read (" + std::to_string(code) + ")"); }

}  // namespace

std::string FirstLetter(std::string_view name) {
  char32_t r = FirstRune(name);
  return r == 0 ? "" : EncodeRune(r);
}

const uint8_t* MonogramColour(std::string_view name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) {
    h ^= c;
    h *= 16777619u;
  }
  return kColours[h % 6];
}

base::Result<Image> Monogram(std::string_view name) {
  const uint8_t* bg = MonogramColour(name);
  Image img(kIconSize, kIconSize);
  for (int y = 0; y < kIconSize; y++) {
    for (int x = 0; x < kIconSize; x++) {
      double cov = RoundedCoverage(x + 0.5, y + 0.5, kSquareLow, kSquareHigh, kSquareRadius);
      if (cov <= 0) continue;
      uint8_t* p = img.at(x, y);
      p[0] = bg[0];
      p[1] = bg[1];
      p[2] = bg[2];
      p[3] = RoundByte(255 * cov);
    }
  }
  char32_t letter = FirstRune(name);
  if (letter == 0) return img;

  FtLib lib;
  if (int e = FT_Init_FreeType(&lib.lib); e != 0) return std::unexpected(FontError(e));
  FtFace face;
  if (kIconFontCount == 0) return std::unexpected(FontError(-1));
  const auto& font = kIconFonts[0];
  if (int e = FT_New_Memory_Face(lib.lib, reinterpret_cast<const FT_Byte*>(font.data), static_cast<FT_Long>(font.size),
                                 0, &face.face);
      e != 0) {
    return std::unexpected(FontError(e));
  }
  if (int e = FT_Set_Char_Size(face.face, 0, 470 * 64, 72, 72); e != 0) return std::unexpected(FontError(e));
  if (int e = FT_Load_Char(face.face, letter, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP); e != 0) {
    return std::unexpected(FontError(e));
  }
  FT_BBox box;
  FT_Outline_Get_BBox(&face.face->glyph->outline, &box);
  // The ink box in 1/64 pixel with y growing downwards.
  long min_x = box.xMin, max_x = box.xMax, min_y = -box.yMax, max_y = -box.yMin;
  long width = (max_x - min_x + 63) / 64, height = (max_y - min_y + 63) / 64;
  long floor_min_x = static_cast<long>(std::floor(min_x / 64.0)), floor_min_y = static_cast<long>(std::floor(min_y / 64.0));
  long pen_x = (kIconSize - width) / 2 - floor_min_x;
  long pen_y = (kIconSize - height) / 2 - floor_min_y;
  // Render with the pen's fraction kept out: the pen sits on whole pixels.
  if (int e = FT_Render_Glyph(face.face->glyph, FT_RENDER_MODE_NORMAL); e != 0) return std::unexpected(FontError(e));
  const FT_Bitmap& bm = face.face->glyph->bitmap;
  Image glyph(static_cast<int>(bm.width), static_cast<int>(bm.rows));
  for (unsigned y = 0; y < bm.rows; y++) {
    for (unsigned x = 0; x < bm.width; x++) {
      uint8_t a = bm.buffer[static_cast<size_t>(y) * bm.pitch + x];
      uint8_t* p = glyph.at(static_cast<int>(x), static_cast<int>(y));
      p[0] = kLight[0];
      p[1] = kLight[1];
      p[2] = kLight[2];
      p[3] = a;
    }
  }
  DrawOver(img, glyph, static_cast<int>(pen_x + face.face->glyph->bitmap_left),
           static_cast<int>(pen_y - face.face->glyph->bitmap_top));
  return img;
}

}  // namespace fernwick::pageapps
