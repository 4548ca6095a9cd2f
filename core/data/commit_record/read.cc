#include "core/data/commit_record/read.h"

#include <charconv>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/data/commit_record/ledger.h"
#include "lib/base/quote.h"
#include "lib/json/reader.h"
#include "lib/json/token_reader.h"
#include "lib/json/value.h"

namespace fernwick::commitrecord {
namespace {

constexpr std::string_view kNotVersion2 = "not a version 2 record with a commit";
constexpr std::string_view kSeenNotObject = "seen is not an object";
constexpr std::string_view kEntryNotPair = "a ledger entry is not [n, epoch]";
constexpr std::string_view kEntryNotIntegers = "a ledger entry is not two integers";
constexpr std::string_view kBoundsOutside = "its place lies outside the page";

// "<common text>: <detail>", with the reading code, so callers can tell a
// record that does not read from other failures by code.
std::unexpected<base::Error> Bad(std::string_view detail) {
  return base::FailWrap(kUnreadable, base::Error(std::string(detail)), kUnreadableCode);
}

// A base-10 integer that fits in 64 bits, from the whole text.
base::Result<int64_t> ParseInt(std::string_view text) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 10);
  if (ec == std::errc::result_out_of_range) {
    return base::Failf("parsing {}: value out of range", base::Quote(text));
  }
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) {
    return base::Failf("parsing {}: invalid syntax", base::Quote(text));
  }
  return v;
}

// The integer of a JSON number member; def when absent or null.
base::Result<int64_t> Number(const json::Value& root, std::string_view key, int64_t def) {
  const json::Value* v = root.Find(key);
  if (v == nullptr || v->IsNull()) return def;
  if (!v->IsNumber()) return base::Failf("{} is not a number", key);
  return ParseInt(v->number().text());
}

// A text member, or none when absent or null.
base::Result<std::optional<std::string>> Text(const json::Value& root, std::string_view key) {
  const json::Value* v = root.Find(key);
  if (v == nullptr || v->IsNull()) return std::optional<std::string>();
  if (!v->IsString()) return base::Failf("{} is not a text", key);
  return std::optional<std::string>(v->string());
}

// The raw bytes of the last "seen" member of the object that opens body
// (already known to be well-formed), or empty.
std::string_view RawSeen(std::string_view body) {
  json::TokenReader tr(body);
  std::string_view raw;
  auto open = tr.Next();
  if (!open || open->kind != json::TokenKind::kBeginObject) return raw;
  while (tr.More()) {
    auto key = tr.Next();
    if (!key) return {};
    auto value = tr.NextRaw();
    if (!value) return {};
    if (key->text == "seen") raw = *value;
  }
  return raw;
}

// The ledger of the raw seen member, each member checked in order.
base::Result<std::vector<Entry>> ReadSeen(std::string_view raw) {
  std::vector<Entry> seen;
  if (raw.empty() || raw == "null") return seen;
  json::TokenReader tr(raw);
  auto open = tr.Next();
  if (!open) return base::Fail(open.error());
  if (open->kind != json::TokenKind::kBeginObject) return base::Fail(std::string(kSeenNotObject));
  std::unordered_map<std::string, size_t> place;
  while (tr.More()) {
    auto key = tr.Next();
    if (!key) return base::Fail(key.error());
    auto value_raw = tr.NextRaw();
    if (!value_raw) return base::Fail(value_raw.error());
    auto value = json::Read(*value_raw);
    if (!value) return base::Fail(value.error());
    if (!value->IsArray() || value->array().size() < 2) return base::Fail(std::string(kEntryNotPair));
    for (const json::Value& e : value->array()) {
      if (!e.IsNumber()) return base::Fail(std::string(kEntryNotPair));
    }
    auto n = ParseInt(value->array()[0].number().text());
    auto at = ParseInt(value->array()[1].number().text());
    if (!n || !at) return base::Fail(std::string(kEntryNotIntegers));
    auto [it, fresh] = place.try_emplace(key->text, seen.size());
    if (fresh) {
      seen.push_back(Entry{key->text, *n, *at});
    } else {
      seen[it->second].N = *n;
      seen[it->second].At = *at;
    }
  }
  return JsOrder(std::move(seen));
}

base::Result<Record> Decode(std::string_view body) {
  auto root = json::ReadPrefix(body);
  if (!root) return base::Fail(root.error());
  if (!root->IsObject()) return base::Fail(std::string(kNotVersion2));
  const json::Value* v = root->Find("v");
  const json::Value* commit = root->Find("commit");
  if (v == nullptr || !v->IsNumber() || v->number().text() != "2" || commit == nullptr || !commit->IsString() ||
      commit->string().empty()) {
    return base::Fail(std::string(kNotVersion2));
  }
  Record r;
  r.Commit = commit->string();
  r.Doc = TRY(Text(*root, "doc"));
  r.Gen = TRY(Text(*root, "gen")).value_or("");
  r.Parent = TRY(Text(*root, "parent"));
  r.Epoch = TRY(Number(*root, "epoch", 0));
  r.Through = TRY(Number(*root, "through", 0));
  r.Floor = TRY(Number(*root, "floor", -1));
  r.Seen = TRY(ReadSeen(RawSeen(body)));
  return r;
}

}  // namespace

base::Result<Record> Read(std::string_view page, const Bounds& b) {
  if (b.BodyStart > b.BodyEnd || b.BodyEnd > page.size()) return Bad(kBoundsOutside);
  auto r = Decode(page.substr(b.BodyStart, b.BodyEnd - b.BodyStart));
  if (!r) return Bad(r.error().message());
  return r;
}

bool Ordered(std::string_view page) {
  auto b = Find(page);
  return b && Read(page, *b).has_value();
}

}  // namespace fernwick::commitrecord
