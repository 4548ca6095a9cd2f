#include "core/pages/assets/favicon.h"

#include <array>
#include <cstdint>
#include <vector>

#include "lib/http/serve_content.h"

namespace fernwick::server::assets {
namespace {

// The drawing in units of the icon's side (0 to 1, y downwards).
constexpr double kLeft = 0.18, kRight = 0.82, kTop = 0.08, kBottom = 0.92, kFold = 0.22;
constexpr double kLineLeft = 0.30, kLineRight = 0.70, kLineHeight = 0.05;
constexpr double kLineTops[] = {0.45, 0.58, 0.71};

struct RGBA {
  uint8_t r, g, b, a;
};
constexpr RGBA kPage = {0x2f, 0x6f, 0xde, 0xff};
constexpr RGBA kFoldColour = {0x1d, 0x4e, 0xa8, 0xff};
constexpr RGBA kText = {0xff, 0xff, 0xff, 0xff};
constexpr RGBA kClear = {0, 0, 0, 0};

RGBA ColourAt(double u, double v) {
  if (u < kLeft || u > kRight || v < kTop || v > kBottom) return kClear;
  const double fold_x = kRight - kFold, fold_y = kTop + kFold;
  if (u > fold_x && v < fold_y) return u - fold_x > v - kTop ? kClear : kFoldColour;
  for (double top : kLineTops) {
    if (u >= kLineLeft && u <= kLineRight && v >= top && v <= top + kLineHeight) return kText;
  }
  return kPage;
}

// One image of side n, four by four samples a pixel: rows top to bottom,
// each pixel's colour premultiplied back out of the averaged samples.
std::vector<RGBA> Draw(int n) {
  constexpr int kSamples = 4;
  std::vector<RGBA> px(static_cast<size_t>(n) * n);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          RGBA c = ColourAt((x + (sx + 0.5) / kSamples) / n, (y + (sy + 0.5) / kSamples) / n);
          double ca = c.a / 255.0;
          r += c.r * ca, g += c.g * ca, b += c.b * ca, a += ca;
        }
      }
      RGBA& out = px[static_cast<size_t>(y) * n + x];
      if (a == 0) {
        out = kClear;
        continue;
      }
      out = RGBA{static_cast<uint8_t>(r / a + 0.5), static_cast<uint8_t>(g / a + 0.5), static_cast<uint8_t>(b / a + 0.5),
                 static_cast<uint8_t>(a * 255.0 / (kSamples * kSamples) + 0.5)};
    }
  }
  return px;
}

void Put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}

// One image as the icon file holds it: a bitmap header (its height counts
// the colour rows and the mask rows), the colour rows bottom to top in
// blue, green, red, alpha, then the 1-bit mask (all clear: alpha rules).
std::string BitmapOf(int n) {
  std::vector<RGBA> px = Draw(n);
  const uint32_t mask_row = static_cast<uint32_t>((n + 31) / 32 * 4);
  std::string s;
  Put32(s, 40);
  Put32(s, static_cast<uint32_t>(n));
  Put32(s, static_cast<uint32_t>(2 * n));
  Put16(s, 1);
  Put16(s, 32);
  Put32(s, 0);
  Put32(s, static_cast<uint32_t>(n * n * 4) + mask_row * static_cast<uint32_t>(n));
  for (int i = 0; i < 4; ++i) Put32(s, 0);
  for (int y = n - 1; y >= 0; --y) {
    for (int x = 0; x < n; ++x) {
      const RGBA& c = px[static_cast<size_t>(y) * n + x];
      s.push_back(static_cast<char>(c.b));
      s.push_back(static_cast<char>(c.g));
      s.push_back(static_cast<char>(c.r));
      s.push_back(static_cast<char>(c.a));
    }
  }
  s.append(static_cast<size_t>(mask_row) * n, '\0');
  return s;
}

std::string BuildICO() {
  constexpr std::array<int, 4> kSizes = {64, 48, 32, 16};
  std::vector<std::string> images;
  for (int n : kSizes) images.push_back(BitmapOf(n));
  std::string s;
  Put16(s, 0);
  Put16(s, 1);  // an icon
  Put16(s, kSizes.size());
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(kSizes.size());
  for (size_t i = 0; i < kSizes.size(); ++i) {
    s.push_back(static_cast<char>(kSizes[i]));
    s.push_back(static_cast<char>(kSizes[i]));
    s.push_back(0);  // no palette
    s.push_back(0);
    Put16(s, 1);   // planes
    Put16(s, 32);  // bits a pixel
    Put32(s, static_cast<uint32_t>(images[i].size()));
    Put32(s, offset);
    offset += static_cast<uint32_t>(images[i].size());
  }
  for (const std::string& img : images) s += img;
  return s;
}

constexpr std::string_view kSVG =
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 1024 1024">)"
    R"(<path fill="#2f6fde" d="M184 82H614L840 307V942H184Z"/>)"
    R"(<path fill="#1d4ea8" d="M614 82V307H840Z"/>)"
    R"(<g fill="#fff"><rect x="307" y="461" width="410" height="51"/><rect x="307" y="594" width="410" height="51"/>)"
    R"(<rect x="307" y="727" width="410" height="51"/></g></svg>)"
    "\n";

}  // namespace

const std::string& FaviconICO() {
  static const std::string ico = BuildICO();
  return ico;
}

const std::string& FaviconSVG() {
  static const std::string svg(kSVG);
  return svg;
}

bool ServeAppFavicon(http::ResponseWriter& w, const http::Request& r, std::string_view path) {
  const bool ico = path == "favicon.ico";
  if (!ico && path != "favicon.svg") return false;
  w.header().Set("Content-Type", ico ? "image/x-icon" : "image/svg+xml");
  w.header().Set("X-Content-Type-Options", "nosniff");
  w.header().Set("Cache-Control", "public, max-age=86400");
  http::BytesSource body(ico ? FaviconICO() : FaviconSVG());
  http::ServeContent(w, r, path, std::nullopt, body);
  return true;
}

}  // namespace fernwick::server::assets
