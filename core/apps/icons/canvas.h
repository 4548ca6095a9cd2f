// Straight (not premultiplied) 8-bit RGBA images and what the icons do
// with them: the rounded square's coverage and cubic (Catmull-Rom) scaling.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fernwick::pageapps {

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // w*h*4 bytes, rows top down, R G B A

  Image() = default;
  Image(int width, int height) : w(width), h(height), px(static_cast<std::size_t>(width) * height * 4, 0) {}
  uint8_t* at(int x, int y) { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; }
  const uint8_t* at(int x, int y) const { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; }
};

// The icons' canvas and their rounded square.
inline constexpr int kIconSize = 1024;
inline constexpr double kSquareLow = 100, kSquareHigh = 924, kSquareRadius = 185;

// Coverage (0..1) at (x, y) of the square [lo, hi]² with corners of radius r,
// with a half-pixel soft edge.
double RoundedCoverage(double x, double y, double lo, double hi, double r);

// The part of src from (sx, sy), sw by sh pixels, scaled into a new w by h
// image with a Catmull-Rom kernel (widened when shrinking), colours weighted
// by their alpha.
Image ScaleCubic(const Image& src, int sx, int sy, int sw, int sh, int w, int h);

// Draws src over dst at (x, y) (source over).
void DrawOver(Image& dst, const Image& src, int x, int y);

// Rounds half away from zero to a byte.
uint8_t RoundByte(double v);

}  // namespace fernwick::pageapps
