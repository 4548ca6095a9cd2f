#include "core/agents/git_read/line_diff.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace fernwick::gitread {

namespace {

class Myers {
 public:
  Myers(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
        std::chrono::steady_clock::time_point deadline, std::vector<LineEdit>* out)
      : a_(a), b_(b), deadline_(deadline), out_(out) {
    const size_t max = a.size() + b.size() + 2;
    vf_.assign(2 * max + 2, 0);
    vb_.assign(2 * max + 2, 0);
    off_ = static_cast<int64_t>(max);
  }

  void Run() { Compare(0, static_cast<int64_t>(a_.size()), 0, static_cast<int64_t>(b_.size())); }

 private:
  void Equal(int64_t a, int64_t b) { out_->push_back({LineOp::kEqual, uint32_t(a), uint32_t(b)}); }
  void Delete(int64_t a, int64_t b) { out_->push_back({LineOp::kDelete, uint32_t(a), uint32_t(b)}); }
  void Insert(int64_t a, int64_t b) { out_->push_back({LineOp::kInsert, uint32_t(a), uint32_t(b)}); }

  void Compare(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
    while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0]) Equal(a0++, b0++);
    int64_t suffix = 0;
    while (a1 - suffix > a0 && b1 - suffix > b0 && a_[a1 - suffix - 1] == b_[b1 - suffix - 1]) ++suffix;
    a1 -= suffix;
    b1 -= suffix;
    if (a0 == a1 || b0 == b1 || timed_out_ || !MiddleSnake(a0, a1, b0, b1)) {
      for (int64_t i = a0; i < a1; ++i) Delete(i, b0);
      for (int64_t j = b0; j < b1; ++j) Insert(a1, j);
    }
    for (int64_t i = 0; i < suffix; ++i) Equal(a1 + i, b1 + i);
  }

  // Finds the middle snake of the box and recurses on both sides of it;
  // false (nothing emitted) when the deadline passed first.
  bool MiddleSnake(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
    const int64_t n = a1 - a0, m = b1 - b0, delta = n - m;
    const bool odd = (delta & 1) != 0;
    const int64_t dmax = (n + m + 1) / 2;
    int64_t* vf = vf_.data() + off_;
    int64_t* vb = vb_.data() + off_;
    vf[1] = 0;
    vb[1] = 0;
    for (int64_t d = 0; d <= dmax; ++d) {
      if ((d & 15) == 0 && std::chrono::steady_clock::now() >= deadline_) {
        timed_out_ = true;
        return false;
      }
      for (int64_t k = -d; k <= d; k += 2) {
        int64_t x = (k == -d || (k != d && vf[k - 1] < vf[k + 1])) ? vf[k + 1] : vf[k - 1] + 1;
        int64_t y = x - k;
        const int64_t xs = x, ys = y;
        while (x < n && y < m && a_[a0 + x] == b_[b0 + y]) ++x, ++y;
        vf[k] = x;
        if (odd && k >= delta - (d - 1) && k <= delta + (d - 1) && vf[k] + vb[delta - k] >= n) {
          Split(a0, a1, b0, b1, xs, ys, x, y);
          return true;
        }
      }
      for (int64_t k = -d; k <= d; k += 2) {
        int64_t x = (k == -d || (k != d && vb[k - 1] < vb[k + 1])) ? vb[k + 1] : vb[k - 1] + 1;
        int64_t y = x - k;
        const int64_t xs = x, ys = y;
        while (x < n && y < m && a_[a1 - 1 - x] == b_[b1 - 1 - y]) ++x, ++y;
        vb[k] = x;
        if (!odd && delta - k >= -d && delta - k <= d && vb[k] + vf[delta - k] >= n) {
          Split(a0, a1, b0, b1, n - x, m - y, n - xs, m - ys);
          return true;
        }
      }
    }
    return false;  // not reached: the two searches meet by dmax
  }

  void Split(int64_t a0, int64_t a1, int64_t b0, int64_t b1, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    Compare(a0, a0 + x0, b0, b0 + y0);
    for (int64_t i = 0; i < x1 - x0; ++i) Equal(a0 + x0 + i, b0 + y0 + i);
    Compare(a0 + x1, a1, b0 + y1, b1);
  }

  const std::vector<uint32_t>& a_;
  const std::vector<uint32_t>& b_;
  const std::chrono::steady_clock::time_point deadline_;
  std::vector<LineEdit>* out_;
  std::vector<int64_t> vf_, vb_;
  int64_t off_ = 0;
  bool timed_out_ = false;
};

// Within each run of changed lines, the deleted lines before the inserted
// ones, as git writes them.
void DeletesFirst(std::vector<LineEdit>* edits) {
  auto& e = *edits;
  size_t i = 0;
  while (i < e.size()) {
    if (e[i].op == LineOp::kEqual) {
      ++i;
      continue;
    }
    size_t end = i;
    uint32_t a0 = UINT32_MAX, b0 = UINT32_MAX, a1 = 0;
    while (end < e.size() && e[end].op != LineOp::kEqual) {
      if (e[end].op == LineOp::kDelete) {
        a0 = std::min(a0, e[end].a);
        a1 = std::max(a1, e[end].a + 1);
      } else {
        b0 = std::min(b0, e[end].b);
      }
      ++end;
    }
    std::stable_partition(e.begin() + i, e.begin() + end, [](const LineEdit& x) { return x.op == LineOp::kDelete; });
    for (size_t j = i; j < end; ++j) {
      if (e[j].op == LineOp::kDelete && b0 != UINT32_MAX) e[j].b = b0;
      if (e[j].op == LineOp::kInsert && a0 != UINT32_MAX) e[j].a = a1;
    }
    i = end;
  }
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

LineDiff DiffLines(std::string_view old_text, std::string_view new_text,
                   std::chrono::steady_clock::time_point deadline) {
  LineDiff d;
  d.a = SplitLines(old_text);
  d.b = SplitLines(new_text);
  std::unordered_map<std::string_view, uint32_t> ids;
  ids.reserve(d.a.size() + d.b.size());
  auto intern = [&](const std::vector<std::string_view>& lines) {
    std::vector<uint32_t> out;
    out.reserve(lines.size());
    for (auto l : lines) out.push_back(ids.try_emplace(l, static_cast<uint32_t>(ids.size())).first->second);
    return out;
  };
  const std::vector<uint32_t> a = intern(d.a), b = intern(d.b);
  d.edits.reserve(a.size() + b.size());
  Myers(a, b, deadline, &d.edits).Run();
  DeletesFirst(&d.edits);
  return d;
}

}  // namespace fernwick::gitread
