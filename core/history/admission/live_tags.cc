#include "core/history/admission/live_tags.h"

#include <re2/re2.h>

#include <map>
#include <set>
#include <unordered_set>

#include "core/history/admission/page_json.h"
#include "core/history/admission/patterns.h"
#include "lib/base/strings.h"
#include "lib/html/tokenizer.h"

namespace fernwick::pageadmission {
namespace {

// The largest chunk count and index of a split entry: 2^53 - 1.
constexpr int64_t kMaxChunk = 9007199254740991;

const RE2& AnyNamePattern() {
  static const RE2 re(R"(^[A-Za-z0-9_.:-]{1,64}$)", PatternOptions());
  return re;
}

const RE2& BlockEditorNamePattern() {
  static const RE2 re(R"(^blockeditor(\.[0-9]+)?$)", PatternOptions());
  return re;
}

const RE2& OldPageNamePattern() {
  static const RE2 re(R"(^page(\.[0-9]+)?$)", PatternOptions());
  return re;
}

const RE2& ChunkPattern() {
  static const RE2 re(R"(^(.+)\.(\d+)\.(\d+)$)", PatternOptions());
  return re;
}

bool Matches(const RE2& re, std::string_view s) {
  return RE2::FullMatch(re2::StringPiece(s.data(), s.size()), re);
}

bool HasWord(std::string_view list, std::string_view word) {
  for (const std::string& w : base::Fields(list)) {
    if (w == word) return true;
  }
  return false;
}

bool IsJSONType(const std::string* type) {
  if (!type) return false;
  std::string_view t = *type;
  if (size_t semi = t.find(';'); semi != std::string_view::npos) t = t.substr(0, semi);
  const std::string lower = base::ToLower(base::TrimSpace(t));
  return lower == "application/json" || base::HasSuffix(lower, "+json");
}

const dataapi::Value* Member(const dataapi::Value& v, std::string_view key) {
  return v.IsObject() ? v.object().Get(key) : nullptr;
}

bool IsNumberOne(const dataapi::Value* v) { return v && v->IsNumber() && v->number().value == 1; }

// A relaxed read of text as an object with "v" 1 and an object "y".
bool ClaimsY(const dataapi::Value& v) {
  const dataapi::Value* y = Member(v, "y");
  return IsNumberOne(Member(v, "v")) && y && y->IsObject();
}

struct Group {
  int64_t count = 0;
  std::set<int64_t> seen;
};

}  // namespace

std::string_view PageKindName(PageKind k) {
  switch (k) {
    case PageKind::kNone: return "none";
    case PageKind::kYjs: return "yjs";
    case PageKind::kHybrid: return "hybrid";
    case PageKind::kOther: return "other";
    case PageKind::kInvalid: return "invalid";
  }
  return "invalid";
}

bool BlockEditorTagName(std::string_view name) {
  return Matches(AnyNamePattern(), name) && Matches(BlockEditorNamePattern(), name);
}

bool LiveTagOf(const html::Token& t, TagNames names, RawTag* out) {
  const RE2& pattern = names == TagNames::kBlockEditor ? BlockEditorNamePattern() : OldPageNamePattern();
  if (t.Attr("src")) return false;
  const html::TokenAttribute* merge = t.Attr("merge");
  if (!merge || !Matches(AnyNamePattern(), merge->value) || !Matches(pattern, merge->value)) return false;
  const html::TokenAttribute* wisp = t.Attr("wisp");
  if (!wisp || !HasWord(wisp->value, "live")) return false;
  const html::TokenAttribute* type = t.Attr("type");
  if (!type || !IsJSONType(&type->value)) return false;
  out->name = merge->value;
  out->text.clear();
  out->ephemeral = HasWord(wisp->value, "ephemeral");
  return true;
}

bool PageScript(const std::map<std::string, std::string>& attrs) {
  auto get = [&](const char* k) -> const std::string* {
    auto it = attrs.find(k);
    return it == attrs.end() ? nullptr : &it->second;
  };
  const std::string* merge = get("merge");
  if (!merge || *merge != "blockeditor" || get("src")) return false;
  if (!IsJSONType(get("type"))) return false;
  const std::string* wisp = get("wisp");
  return wisp && HasWord(*wisp, "live");
}

bool HybridValue(const dataapi::Value& v) {
  if (!v.IsObject()) return false;
  const dataapi::Value* blocks = v.object().Get("blocks");
  if (!blocks || !blocks->IsObject()) return false;
  size_t members = 1;
  if (const dataapi::Value* deleted = v.object().Get("deleted")) {
    if (!deleted->IsNull() && !deleted->IsObject()) return false;
    ++members;
  }
  return v.object().Len() == members;
}

bool YPageValue(const dataapi::Value& v, bool complete) {
  if (!v.IsObject()) return false;
  const dataapi::Value* y = v.object().Get("y");
  if (!IsNumberOne(v.object().Get("v")) || !y || !y->IsObject()) return false;
  for (const auto& m : v.object().Members()) {
    if (m.key != "v" && m.key != "g" && m.key != "y") return false;
  }
  std::map<std::string, Group> groups;
  std::unordered_set<std::string> plain;
  for (const auto& m : y->object().Members()) {
    if (!m.value.IsText()) return false;
    re2::StringPiece entry, index_text, count_text;
    if (!RE2::FullMatch(re2::StringPiece(m.key.data(), m.key.size()), ChunkPattern(), &entry, &index_text,
                        &count_text)) {
      plain.insert(m.key);
      continue;
    }
    auto index = ParseDecimal(std::string_view(index_text.data(), index_text.size()));
    auto count = ParseDecimal(std::string_view(count_text.data(), count_text.size()));
    if (!index || !count) return false;
    if (*count < 1 || *count > kMaxChunk || *index > kMaxChunk || *index >= *count) return false;
    Group& g = groups[std::string(entry.data(), entry.size())];
    if (g.count == 0) g.count = *count;
    if (g.count != *count) return false;
    if (!g.seen.insert(*index).second) return false;
  }
  for (const auto& [name, g] : groups) {
    if (plain.contains(name)) return false;
    if (complete && static_cast<int64_t>(g.seen.size()) != g.count) return false;
  }
  return true;
}

Inspection InspectTags(std::vector<RawTag> raw) {
  Inspection out;
  if (raw.empty()) return out;
  auto invalid = [&](std::string_view fault) {
    Inspection bad;
    bad.kind = PageKind::kInvalid;
    bad.fault = fault;
    return bad;
  };
  std::unordered_set<std::string> names;
  for (RawTag& r : raw) {
    if (!names.insert(r.name).second) return invalid(kFaultDuplicateTag);
    if (r.ephemeral) return invalid(kFaultEphemeralTag);
    auto value = ParsePageJSON(r.text);
    if (!value) return invalid(kFaultInvalidJSON);
    out.tags.push_back(Tag{std::move(r.name), std::move(*value)});
  }
  bool claims = false;
  bool all_hybrid = true;
  for (const Tag& t : out.tags) {
    if (Member(t.value, "y") || Member(t.value, "v")) claims = true;
    if (!HybridValue(t.value)) all_hybrid = false;
  }
  if (claims) {
    const bool yjs = out.tags.size() == 1 && out.tags[0].name == "blockeditor" && YPageValue(out.tags[0].value, true);
    out.kind = yjs ? PageKind::kYjs : PageKind::kInvalid;
    if (!yjs) out.fault = kFaultInvalidYjs;
    return out;
  }
  out.kind = all_hybrid ? PageKind::kHybrid : PageKind::kOther;
  return out;
}

bool ClaimsYPageTags(const std::vector<RawTag>& tags) {
  for (const RawTag& r : tags) {
    auto value = ParsePageJSON(r.text);
    if (value && ClaimsY(*value)) return true;
  }
  return false;
}

bool OldBlockeditorFormatTags(const std::vector<RawTag>& tags) {
  for (const RawTag& r : tags) {
    auto value = ParsePageJSON(r.text);
    if (value && (Member(*value, "y") || Member(*value, "v"))) return true;
  }
  return false;
}

}  // namespace fernwick::pageadmission
