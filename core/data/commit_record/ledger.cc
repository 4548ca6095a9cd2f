#include "core/data/commit_record/ledger.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "lib/base/utf8.h"
#include "lib/json/key_order.h"

namespace fernwick::commitrecord {
namespace {

constexpr int64_t kMinClientUnits = 16;
constexpr int64_t kEntryOverhead = 7;  // two quotes, ":[", ",", "]" and the separator
constexpr int64_t kBraces = 2;

int64_t DecimalLength(int64_t v) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return res.ptr - buf;
}

// The value of an array-index key (REQUIRES: json::IsArrayIndex(key)).
uint32_t IndexValue(std::string_view key) {
  uint32_t v = 0;
  std::from_chars(key.data(), key.data() + key.size(), v);
  return v;
}

}  // namespace

std::vector<Entry> JsOrder(std::vector<Entry> entries) {
  std::stable_partition(entries.begin(), entries.end(),
                        [](const Entry& e) { return json::IsArrayIndex(e.Client); });
  auto first_name = std::find_if(entries.begin(), entries.end(),
                                 [](const Entry& e) { return !json::IsArrayIndex(e.Client); });
  std::stable_sort(entries.begin(), first_name,
                   [](const Entry& a, const Entry& b) { return IndexValue(a.Client) < IndexValue(b.Client); });
  return entries;
}

int64_t EntryBytes(const Entry& e) {
  int64_t units = static_cast<int64_t>(base::UTF16Length(e.Client));
  return std::max(units, kMinClientUnits) + DecimalLength(e.N) + DecimalLength(e.At) + kEntryOverhead;
}

Trimmed TrimLedger(const std::vector<Entry>& entries, int64_t floor, int64_t budget) {
  Trimmed out;
  out.Floor = floor;
  out.Kept = entries;
  std::stable_sort(out.Kept.begin(), out.Kept.end(), [](const Entry& a, const Entry& b) { return a.At < b.At; });
  int64_t size = kBraces;
  for (const Entry& e : out.Kept) size += EntryBytes(e);
  if (size <= budget * 3 / 4) return out;
  size_t drop = 0;
  while (drop < out.Kept.size() && size > budget / 2) {
    const Entry& e = out.Kept[drop];
    size -= EntryBytes(e);
    out.Floor = std::max(out.Floor, e.At);
    drop++;
  }
  out.Kept.erase(out.Kept.begin(), out.Kept.begin() + static_cast<ptrdiff_t>(drop));
  return out;
}

}  // namespace fernwick::commitrecord
