#include "core/history/loss_guard/measures.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/history/loss_guard/island_writes.h"
#include "core/history/loss_guard/script_text.h"
#include "lib/base/crypto.h"
#include "lib/base/utf8.h"

namespace fernwick::dataguard {

using dataapi::Object;
using dataapi::Value;

namespace {

// Texts that, trimmed and lower-cased, stand in for data nobody typed yet.
constexpr std::array<std::string_view, 10> kPlaceholderWords = {
    "untitled", "untitled draft", "new item", "new", "todo", "to do", "click to edit", "enter text", "placeholder",
    "example"};
constexpr std::string_view kLoremPrefix = "lorem ipsum";

// The UTF-16 units of text (bad bytes as U+FFFD).
std::u16string ToUnits(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char32_t c : DecodeChars(text)) {
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return out;
}

void CollectTexts(const Value& v, std::string* out, bool* any) {
  switch (v.kind()) {
    case Value::Kind::kText:
      if (*any) out->push_back(' ');
      *any = true;
      out->append(v.text());
      return;
    case Value::Kind::kList:
      for (const Value& e : v.list()) CollectTexts(e, out, any);
      return;
    case Value::Kind::kObject: {
      const Object& o = v.object();
      for (size_t i : o.InOrder()) CollectTexts(o.Members()[i].value, out, any);
      return;
    }
    default:
      return;
  }
}

// The words of text split at runs of script white space.
std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0, start = 0;
  bool in_word = false;
  while (i < text.size()) {
    base::DecodedRune r = base::DecodeRune(text.substr(i));
    bool space = IsJSSpace(r.rune) && r.size > 0;
    if (space && in_word) {
      out.push_back(text.substr(start, i - start));
      in_word = false;
    } else if (!space && !in_word) {
      start = i;
      in_word = true;
    }
    i += r.size;
  }
  if (in_word) out.push_back(text.substr(start));
  return out;
}

std::unordered_set<std::string> WordPairs(const std::vector<std::string_view>& words) {
  std::unordered_set<std::string> out;
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    std::string p(words[i]);
    p.push_back('\0');
    p.append(words[i + 1]);
    out.insert(std::move(p));
  }
  return out;
}

int64_t ValueCount(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
    case Value::Kind::kMissing:
      return 0;
    case Value::Kind::kText:
      return Meaningful(v) ? 1 : 0;
    case Value::Kind::kList: {
      int64_t n = 0;
      for (const Value& e : v.list()) n += ValueCount(e);
      return n;
    }
    case Value::Kind::kObject: {
      int64_t n = 0;
      for (const auto& m : v.object().Members()) n += ValueCount(m.value);
      return n;
    }
    default:
      return 1;
  }
}

}  // namespace

bool IsAbsent(const Value& v) { return v.IsNull() || v.IsMissing(); }

bool Meaningful(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kNull:
    case Value::Kind::kMissing:
      return false;
    case Value::Kind::kText:
      return !JsTrim(v.text()).empty();
    case Value::Kind::kList:
      return !v.list().empty();
    case Value::Kind::kObject:
      return v.object().Len() > 0;
    default:
      return true;
  }
}

int64_t Mass(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::kText:
      return static_cast<int64_t>(UTF16Len(JsTrim(v.text())));
    case Value::Kind::kList: {
      int64_t n = 0;
      for (const Value& e : v.list()) n += Mass(e);
      return n;
    }
    case Value::Kind::kObject: {
      int64_t n = 0;
      for (const auto& m : v.object().Members()) n += Mass(m.value);
      return n;
    }
    default:
      return 0;
  }
}

bool IsPlaceholder(const Value& v) {
  if (!v.IsText()) return false;
  std::string lower = JsLower(JsTrim(v.text()));
  if (lower.empty()) return false;
  if (lower.starts_with(kLoremPrefix)) return true;
  return std::find(kPlaceholderWords.begin(), kPlaceholderWords.end(), lower) != kPlaceholderWords.end();
}

Value IslandData(const Value& island) {
  if (!island.IsObject()) return island;
  Object out;
  const Object& o = island.object();
  for (size_t i : o.InOrder()) {
    const auto& m = o.Members()[i];
    if (m.key == kCodecsKey || m.key == kFormKey) continue;
    out.Define(m.key, m.value);
  }
  return Value(std::move(out));
}

bool IsEmptyIsland(const Value& island) {
  if (island.IsList()) {
    return std::none_of(island.list().begin(), island.list().end(), [](const Value& e) { return Meaningful(e); });
  }
  if (!island.IsObject()) return true;
  for (const auto& m : island.object().Members()) {
    if (m.key == kCodecsKey || m.key == kFormKey) continue;
    if (Meaningful(m.value)) return false;
  }
  return true;
}

double DiceCoefficient(std::string_view a, std::string_view b) {
  if (a == b) return 1;
  std::u16string ua = ToUnits(a), ub = ToUnits(b);
  size_t la = ua.size(), lb = ub.size();
  if (la < 2 || lb < 2) return 0;
  std::unordered_map<uint32_t, int64_t> counts;
  counts.reserve(la);
  for (size_t i = 0; i + 1 < la; ++i) ++counts[(uint32_t{ua[i]} << 16) | ua[i + 1]];
  int64_t shared = 0;
  for (size_t i = 0; i + 1 < lb; ++i) {
    auto it = counts.find((uint32_t{ub[i]} << 16) | ub[i + 1]);
    if (it != counts.end() && it->second > 0) {
      --it->second;
      ++shared;
    }
  }
  return 2.0 * static_cast<double>(shared) / static_cast<double>(la + lb - 2);
}

std::string TokenString(const Value& v) {
  std::string joined;
  bool any = false;
  CollectTexts(v, &joined, &any);
  return std::string(JsTrim(JsLower(joined)));
}

double ItemSimilarity(const Value& x, const Value& y) {
  std::string tx = TokenString(x), ty = TokenString(y);
  if (tx == ty) return 1;
  std::unordered_set<std::string> px = WordPairs(Words(tx)), py = WordPairs(Words(ty));
  if (px.empty() || py.empty()) return DiceCoefficient(tx, ty);
  size_t shared = 0;
  for (const std::string& p : px) shared += py.count(p);
  return 2.0 * static_cast<double>(shared) / static_cast<double>(px.size() + py.size());
}

Value SortKeys(const Value& v) {
  if (v.IsList()) {
    dataapi::List out;
    out.reserve(v.list().size());
    for (const Value& e : v.list()) out.push_back(SortKeys(e));
    return Value(std::move(out));
  }
  if (!v.IsObject()) return v;
  const Object& o = v.object();
  std::vector<size_t> order = o.Order();
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return JsLess(o.Members()[a].key, o.Members()[b].key); });
  Object out;
  for (size_t i : order) {
    const auto& m = o.Members()[i];
    if (m.key == dataapi::kProtoKey) continue;
    out.Define(m.key, SortKeys(m.value));
  }
  return Value(std::move(out));
}

namespace {

// The member key of old, when an earlier write is reused and old is an Object.
const Value* Counterpart(const Value* old, std::string_view key, const Reuse* r) {
  if (r == nullptr || old == nullptr || !old->IsObject()) return nullptr;
  return old->object().Get(key);
}

// Appends ScriptJSON(SortKeys(v)) without making the sorted copy; with
// island_data, of IslandData(v) (the island's own keys left out at the top).
// With r, long lists copy their unchanged elements from an earlier write
// (old: v's counterpart in the island written then, or null).
void WriteSorted(std::string* out, const Value& v, bool island_data = false, const Value* old = nullptr,
                 const Reuse* r = nullptr) {
  if (v.IsList()) {
    if (r != nullptr) {
      (void)WriteListReusing(out, v, old, *r, [&](const Value& e, const Value* o) {
        WriteSorted(out, e, false, o, r);
        return base::Ok();
      });
      return;
    }
    out->push_back('[');
    bool first = true;
    for (const Value& e : v.list()) {
      if (!first) out->push_back(',');
      first = false;
      WriteSorted(out, e);
    }
    out->push_back(']');
    return;
  }
  if (!v.IsObject()) {
    WriteValue(out, v);
    return;
  }
  const Object& o = v.object();
  // Small objects without index keys (most items of a list): the keys are
  // distinct, so their sorted order is the property order of the copy;
  // sorted in place without allocating.
  constexpr size_t kSmall = 16;
  const auto& members = o.Members();
  if (members.size() <= kSmall &&
      std::none_of(members.begin(), members.end(), [](const dataapi::Member& m) { return dataapi::IsArrayIndex(m.key); })) {
    std::array<uint32_t, kSmall> idx;
    size_t n = 0;
    for (uint32_t i = 0; i < members.size(); ++i) {
      const std::string& key = members[i].key;
      if (key == dataapi::kProtoKey || (island_data && (key == kCodecsKey || key == kFormKey))) continue;
      size_t at = n++;
      while (at > 0 && JsLess(key, members[idx[at - 1]].key)) {
        idx[at] = idx[at - 1];
        --at;
      }
      idx[at] = i;
    }
    out->push_back('{');
    for (size_t k = 0; k < n; ++k) {
      const auto& m = members[idx[k]];
      if (k) out->push_back(',');
      WriteString(out, m.key);
      out->push_back(':');
      WriteSorted(out, m.value, false, Counterpart(old, m.key, r), r);
    }
    out->push_back('}');
    return;
  }
  std::vector<size_t> order = o.Order();
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return JsLess(o.Members()[a].key, o.Members()[b].key); });
  std::erase_if(order, [&](size_t i) {
    const std::string& key = o.Members()[i].key;
    return key == dataapi::kProtoKey || (island_data && (key == kCodecsKey || key == kFormKey));
  });
  // The sorted copy writes its members in its own property order (index
  // keys first): an object of the keys alone gives that order. Without
  // index keys that is the sorted order itself.
  std::vector<size_t> positions;
  if (std::any_of(order.begin(), order.end(), [&](size_t i) { return dataapi::IsArrayIndex(o.Members()[i].key); })) {
    Object keys;
    for (size_t i : order) keys.Define(o.Members()[i].key, Value());
    positions = keys.Order();
  } else {
    positions.resize(order.size());
    for (size_t k = 0; k < order.size(); ++k) positions[k] = k;
  }
  out->push_back('{');
  bool first = true;
  for (size_t k : positions) {
    const auto& m = o.Members()[order[k]];
    if (!first) out->push_back(',');
    first = false;
    WriteString(out, m.key);
    out->push_back(':');
    WriteSorted(out, m.value, false, Counterpart(old, m.key, r), r);
  }
  out->push_back('}');
}

}  // namespace

std::string StableDigest(const Value& v) {
  std::string out;
  WriteSorted(&out, v);
  return out;
}

std::string IslandHash(const Value& island) {
  if (!island.IsObject()) return base::Sha256Hex(StableDigest(island));
  std::string digest;
  WriteSorted(&digest, island, /*island_data=*/true);
  return base::Sha256Hex(digest);
}

void WriteDigestReusing(std::string* out, const Value& island, const Reuse& r) {
  WriteSorted(out, island, /*island_data=*/island.IsObject(), r.old, &r);
}

bool IslandsEqual(const Value& a, const Value& b) {
  if (IsAbsent(a) || IsAbsent(b)) return IsAbsent(a) && IsAbsent(b);
  return StableDigest(IslandData(a)) == StableDigest(IslandData(b));
}

int64_t DataValueCount(const Value& v) {
  if (!v.IsObject()) return ValueCount(v);
  int64_t n = 0;
  for (const auto& m : v.object().Members()) {
    if (m.key == kCodecsKey || m.key == kFormKey) continue;
    n += ValueCount(m.value);
  }
  return n;
}

bool NearTotalWipe(const Value& before, const Value& after) {
  int64_t n = DataValueCount(before);
  if (n == 0) return false;
  return static_cast<double>(n - DataValueCount(after)) / static_cast<double>(n) >= 0.9;
}

}  // namespace fernwick::dataguard
