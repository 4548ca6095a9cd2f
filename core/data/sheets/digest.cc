#include "core/data/sheets/digest.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "lib/base/utf8.h"

namespace fernwick::gridcodec {
namespace {

constexpr size_t kDigestEntries = 6;
constexpr char kHexDigits[] = "0123456789abcdef";

bool IsScriptSpace(char32_t r) {
  return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0xA0 || r == 0x1680 || (r >= 0x2000 && r <= 0x200A) ||
         r == 0x2028 || r == 0x2029 || r == 0x202F || r == 0x205F || r == 0x3000 || r == 0xFEFF;
}

// Entry i of a digest, or null when the digest is short or not a list.
const json::Value& Entry(const json::Value& digest, size_t i) {
  if (!digest.IsArray() || i >= digest.array().size()) return json::Null();
  return digest.array()[i];
}

bool SameEntry(const json::Value& a, const json::Value& b) { return a.kind() == b.kind() && a == b; }

std::vector<size_t> MaskOf(const json::Value& entry) {
  if (!entry.IsString()) return {};
  return MaskIndexes(entry.string());
}

}  // namespace

uint32_t Fnv1a(std::string_view bytes, uint32_t h) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

std::string Hex(uint32_t v) {
  std::string out(8, '0');
  for (int i = 7; i >= 0; i--, v >>= 4) out[i] = kHexDigits[v & 15];
  return out;
}

std::string MaskHex(const std::vector<size_t>& indexes) {
  if (indexes.empty()) return "0";
  size_t top = *std::max_element(indexes.begin(), indexes.end());
  std::vector<uint8_t> digits(top / 4 + 1, 0);
  for (size_t i : indexes) digits[i / 4] |= static_cast<uint8_t>(1u << (i % 4));
  size_t hi = digits.size();
  while (hi > 1 && digits[hi - 1] == 0) hi--;
  std::string out;
  out.reserve(hi);
  for (size_t k = hi; k > 0; k--) out.push_back(kHexDigits[digits[k - 1]]);
  return out;
}

std::vector<size_t> MaskIndexes(std::string_view mask) {
  std::vector<size_t> out;
  for (size_t k = 0; k < mask.size(); k++) {
    char c = mask[mask.size() - 1 - k];
    unsigned d = 0;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    for (unsigned b = 0; b < 4; b++)
      if (d & (1u << b)) out.push_back(4 * k + b);
  }
  return out;
}

std::string ColumnID(const std::vector<Col>& cols, size_t i) {
  if (i < cols.size() && !cols[i].ID.empty()) return cols[i].ID;
  return fmt::format("#{}", i);
}

std::string ColumnName(const std::vector<std::string>& ids, size_t i) {
  if (i < ids.size() && !ids[i].empty()) return ids[i];
  return fmt::format("#{}", i);
}

std::string_view JsTrim(std::string_view text) {
  while (!text.empty()) {
    base::DecodedRune r = base::DecodeRune(text);
    if (r.size == 1 && static_cast<unsigned char>(text[0]) >= 0x80) break;  // invalid byte
    if (!IsScriptSpace(r.rune)) break;
    text.remove_prefix(r.size);
  }
  while (!text.empty()) {
    // Step back over one UTF-8 sequence (at most four bytes).
    size_t start = text.size() - 1;
    while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) start--;
    base::DecodedRune r = base::DecodeRune(text.substr(start));
    if (start + r.size != text.size()) break;  // the last byte is not the end of a valid sequence
    if (r.size == 1 && static_cast<unsigned char>(text[start]) >= 0x80) break;
    if (!IsScriptSpace(r.rune)) break;
    text.remove_suffix(r.size);
  }
  return text;
}

const std::string* CellContent(const std::optional<Cell>& cell) {
  if (!cell || cell->Hidden) return nullptr;
  if (cell->F) return &*cell->F;
  if (cell->V) return &*cell->V;
  return &cell->Text;
}

std::optional<json::Value> RowDigest(const std::vector<Col>& cols, const Row& row) {
  static const std::string kNoContent;
  uint32_t row_hash = 2166136261u;
  uint32_t col_hash = 0;
  int64_t filled = 0, length = 0;
  std::vector<size_t> mask;
  for (size_t i = 0; i < row.Cells.size(); i++) {
    const std::string* content = CellContent(row.Cells[i]);
    const std::string& text = content ? *content : kNoContent;
    row_hash = Fnv1a(text, row_hash);
    row_hash = Fnv1a(std::string_view("\0", 1), row_hash);
    if (text.empty()) continue;
    filled++;
    length += static_cast<int64_t>(base::UTF16Length(JsTrim(text)));
    col_hash ^= Fnv1a(ColumnID(cols, i));
    mask.push_back(i);
  }
  if (filled == 0) return std::nullopt;
  json::Array d;
  d.reserve(kDigestEntries);
  d.emplace_back(row.ID);
  d.emplace_back(static_cast<long long>(filled));
  d.emplace_back(static_cast<long long>(length));
  d.emplace_back(Hex(row_hash));
  d.emplace_back(Hex(col_hash));
  d.emplace_back(MaskHex(mask));
  return json::Value(std::move(d));
}

json::Value GridDigest(const Sheet& sheet) {
  json::Array out;
  for (const Row& r : sheet.Rows)
    if (auto d = RowDigest(sheet.Cols, r)) out.push_back(std::move(*d));
  return json::Value(std::move(out));
}

std::vector<std::string> ColumnIDs(const Sheet& sheet) {
  std::vector<std::string> out;
  out.reserve(sheet.Cols.size());
  for (size_t i = 0; i < sheet.Cols.size(); i++) out.push_back(ColumnID(sheet.Cols, i));
  return out;
}

int64_t AsInt(const json::Value& v) {
  double d = 0;
  if (v.IsNumber()) {
    if (auto i = v.number().ToInt64()) return *i;
    d = v.number().value();
  } else if (v.IsString()) {
    auto n = json::Number::FromText(v.string());
    if (!n) return 0;
    if (auto i = n->ToInt64()) return *i;
    d = n->value();
  } else {
    return 0;
  }
  if (!std::isfinite(d)) return 0;
  d = std::trunc(d);
  if (d >= 9.2e18 || d <= -9.2e18) return 0;
  return static_cast<int64_t>(d);
}

std::string_view RowChange(const json::Value& earlier, const json::Value* later,
                           const std::vector<std::vector<std::string>>& col_lists) {
  if (later == nullptr) return kDestruction;
  if (AsInt(Entry(*later, 1)) < AsInt(Entry(earlier, 1))) return kDestruction;
  static const std::vector<std::string> kNone;
  const std::vector<std::string>& before = col_lists.size() > 0 ? col_lists[0] : kNone;
  const std::vector<std::string>& after = col_lists.size() > 1 ? col_lists[1] : kNone;
  bool positional = true;
  for (size_t i = 0; i < before.size() && positional; i++)
    positional = before[i].empty() || before[i] == fmt::format("#{}", i);
  std::unordered_set<size_t> later_indexes;
  std::unordered_set<std::string> later_names;
  for (size_t k : MaskOf(Entry(*later, 5))) {
    later_indexes.insert(k);
    later_names.insert(ColumnName(after, k));
  }
  for (size_t k : MaskOf(Entry(earlier, 5))) {
    std::string name = ColumnName(before, k);
    bool kept = name == fmt::format("#{}", k) ? later_indexes.contains(k) : later_names.contains(name);
    if (!kept) return kDestruction;
  }
  if (SameEntry(Entry(earlier, 3), Entry(*later, 3)) && SameEntry(Entry(earlier, 5), Entry(*later, 5)) &&
      (SameEntry(Entry(earlier, 4), Entry(*later, 4)) || positional))
    return kSame;
  return kModification;
}

}  // namespace fernwick::gridcodec
