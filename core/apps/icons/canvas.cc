#include "core/apps/icons/canvas.h"

#include <algorithm>
#include <cmath>

namespace fernwick::pageapps {

uint8_t RoundByte(double v) {
  v = std::round(v);
  return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

double RoundedCoverage(double x, double y, double lo, double hi, double r) {
  double cx = std::clamp(x, lo + r, hi - r);
  double cy = std::clamp(y, lo + r, hi - r);
  double d = std::hypot(x - cx, y - cy) - r;
  if (x < lo || x > hi || y < lo || y > hi) d = std::max({d, lo - x, x - hi, lo - y, y - hi});
  return std::clamp(0.5 - d, 0.0, 1.0);
}

namespace {

double CatmullRom(double t) {
  t = std::fabs(t);
  if (t < 1) return (1.5 * t - 2.5) * t * t + 1;
  if (t < 2) return ((-0.5 * t + 2.5) * t - 4) * t + 2;
  return 0;
}

// For each destination index: the first source index and the weights.
struct Taps {
  std::vector<int> first;
  std::vector<std::vector<double>> weights;
};

Taps MakeTaps(int src_len, int dst_len) {
  Taps t;
  double scale = static_cast<double>(src_len) / dst_len;
  double support = 2 * std::max(scale, 1.0);
  double widen = std::max(scale, 1.0);
  t.first.resize(dst_len);
  t.weights.resize(dst_len);
  for (int d = 0; d < dst_len; d++) {
    double center = (d + 0.5) * scale - 0.5;
    int lo = static_cast<int>(std::ceil(center - support));
    int hi = static_cast<int>(std::floor(center + support));
    std::vector<double> w;
    double sum = 0;
    int first = -1;
    for (int i = lo; i <= hi; i++) {
      double k = CatmullRom((i - center) / widen);
      if (k == 0) continue;
      int at = std::clamp(i, 0, src_len - 1);
      if (first < 0) first = at;
      // Taps past the edge fold onto it.
      while (first + static_cast<int>(w.size()) <= at) w.push_back(0);
      w[at - first] += k;
      sum += k;
    }
    if (first < 0) first = 0;
    if (sum != 0) {
      for (auto& x : w) x /= sum;
    }
    t.first[d] = first;
    t.weights[d] = std::move(w);
  }
  return t;
}

}  // namespace

Image ScaleCubic(const Image& src, int sx, int sy, int sw, int sh, int w, int h) {
  Image out(w, h);
  if (sw <= 0 || sh <= 0 || w <= 0 || h <= 0) return out;
  Taps tx = MakeTaps(sw, w), ty = MakeTaps(sh, h);
  // Horizontal pass into premultiplied floats, sh rows by w columns.
  std::vector<double> mid(static_cast<size_t>(sh) * w * 4);
  for (int y = 0; y < sh; y++) {
    for (int x = 0; x < w; x++) {
      double acc[4] = {0, 0, 0, 0};
      const auto& ws = tx.weights[x];
      for (size_t i = 0; i < ws.size(); i++) {
        const uint8_t* p = src.at(sx + tx.first[x] + static_cast<int>(i), sy + y);
        double a = p[3] / 255.0;
        acc[0] += ws[i] * p[0] * a;
        acc[1] += ws[i] * p[1] * a;
        acc[2] += ws[i] * p[2] * a;
        acc[3] += ws[i] * p[3];
      }
      double* m = &mid[(static_cast<size_t>(y) * w + x) * 4];
      for (int c = 0; c < 4; c++) m[c] = acc[c];
    }
  }
  for (int y = 0; y < h; y++) {
    const auto& ws = ty.weights[y];
    for (int x = 0; x < w; x++) {
      double acc[4] = {0, 0, 0, 0};
      for (size_t i = 0; i < ws.size(); i++) {
        const double* m = &mid[(static_cast<size_t>(ty.first[y] + static_cast<int>(i)) * w + x) * 4];
        for (int c = 0; c < 4; c++) acc[c] += ws[i] * m[c];
      }
      uint8_t* o = out.at(x, y);
      double a = std::clamp(acc[3], 0.0, 255.0);
      o[3] = RoundByte(a);
      if (o[3] == 0) {
        o[0] = o[1] = o[2] = 0;
        continue;
      }
      for (int c = 0; c < 3; c++) o[c] = RoundByte(std::clamp(acc[c] * 255.0 / a, 0.0, 255.0));
    }
  }
  return out;
}

void DrawOver(Image& dst, const Image& src, int x0, int y0) {
  for (int y = 0; y < src.h; y++) {
    int dy = y0 + y;
    if (dy < 0 || dy >= dst.h) continue;
    for (int x = 0; x < src.w; x++) {
      int dx = x0 + x;
      if (dx < 0 || dx >= dst.w) continue;
      const uint8_t* s = src.at(x, y);
      uint8_t* d = dst.at(dx, dy);
      double sa = s[3] / 255.0, da = d[3] / 255.0;
      double oa = sa + da * (1 - sa);
      if (oa <= 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
        continue;
      }
      for (int c = 0; c < 3; c++) d[c] = RoundByte((s[c] * sa + d[c] * da * (1 - sa)) / oa);
      d[3] = RoundByte(oa * 255);
    }
  }
}

}  // namespace fernwick::pageapps
