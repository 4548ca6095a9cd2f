#include "core/apps/snapshots/code_diff.h"

#include <cstdint>
#include <unordered_map>

namespace fernwick::pageapps {

namespace {

std::vector<std::string_view> Lines(std::string_view s) {
  std::vector<std::string_view> out;
  size_t at = 0;
  while (true) {
    const size_t end = s.find('\n', at);
    if (end == std::string_view::npos) {
      out.push_back(s.substr(at));
      return out;
    }
    out.push_back(s.substr(at, end - at));
    at = end + 1;
  }
}

// Gives lines until `most` are given, then only notes that more came.
class Out {
 public:
  explicit Out(size_t most) : most_(most) {}
  void Add(std::string_view mark, std::string_view line) {
    if (d_.lines.size() >= most_) {
      d_.cut = true;
      return;
    }
    std::string l;
    l.reserve(mark.size() + line.size());
    l.append(mark).append(line);
    d_.lines.push_back(std::move(l));
  }
  bool Full() const { return d_.cut; }
  LineDiff Take() { return std::move(d_); }

 private:
  size_t most_;
  LineDiff d_;
};

// The LCS diff of a and b, lines compared by their numbers in one table.
void LcsDiff(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b, Out& out) {
  std::unordered_map<std::string_view, uint32_t> ids;
  ids.reserve(a.size() + b.size());
  auto number = [&](const std::vector<std::string_view>& lines) {
    std::vector<uint32_t> n(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) n[i] = ids.emplace(lines[i], static_cast<uint32_t>(ids.size())).first->second;
    return n;
  };
  const std::vector<uint32_t> x = number(a), y = number(b);
  const size_t n = x.size(), m = y.size(), w = m + 1;
  std::vector<uint32_t> L((n + 1) * w, 0);
  for (size_t i = n; i-- > 0;) {
    uint32_t* row = &L[i * w];
    const uint32_t* below = &L[(i + 1) * w];
    for (size_t j = m; j-- > 0;) {
      row[j] = x[i] == y[j] ? below[j + 1] + 1 : std::max(below[j], row[j + 1]);
    }
  }
  size_t i = 0, j = 0;
  while (i < n && j < m && !out.Full()) {
    if (x[i] == y[j]) {
      ++i, ++j;
    } else if (L[(i + 1) * w + j] < L[i * w + j + 1]) {
      out.Add("+ ", b[j++]);
    } else {
      out.Add("- ", a[i++]);
    }
  }
  for (; i < n && !out.Full(); ++i) out.Add("- ", a[i]);
  for (; j < m && !out.Full(); ++j) out.Add("+ ", b[j]);
}

}  // namespace

LineDiff CodeDiff(std::string_view before, std::string_view after, size_t most) {
  std::vector<std::string_view> a = Lines(before), b = Lines(after);
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  a = std::vector<std::string_view>(a.begin() + head, a.end() - tail);
  b = std::vector<std::string_view>(b.begin() + head, b.end() - tail);
  Out out(most);
  if (a.size() > kMaxDiffTableLines || b.size() > kMaxDiffTableLines) {
    for (size_t i = 0; i < a.size() && !out.Full(); ++i) out.Add("- ", a[i]);
    for (size_t j = 0; j < b.size() && !out.Full(); ++j) out.Add("+ ", b[j]);
  } else {
    LcsDiff(a, b, out);
  }
  return out.Take();
}

}  // namespace fernwick::pageapps
