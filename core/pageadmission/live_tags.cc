#include "core/pageadmission/live_tags.h"

#include <re2/re2.h>

#include <map>
#include <set>
#include <unordered_set>

#include "core/pageadmission/page_json.h"
#include "core/pageadmission/patterns.h"
#include "lib/base/strings.h"
#include "lib/html/dom.h"
#include "lib/html/parse.h"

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

bool MentionsMerge(std::string_view page) {
  static constexpr std::string_view kWord = "merge";
  if (page.size() < kWord.size()) return false;
  for (size_t i = 0; i + kWord.size() <= page.size(); ++i) {
    size_t k = 0;
    while (k < kWord.size() && (page[i + k] | 0x20) == kWord[k]) ++k;
    if (k == kWord.size()) return true;
  }
  return false;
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

// The live tag of a script element, or false when it is none.
bool LiveTagOf(const html::Node* el, const RE2& names, RawTag* out) {
  if (el->GetAttribute("src")) return false;
  const std::string* merge = el->GetAttribute("merge");
  if (!merge || !Matches(AnyNamePattern(), *merge) || !Matches(names, *merge)) return false;
  const std::string* wisp = el->GetAttribute("wisp");
  if (!wisp || !HasWord(*wisp, "live")) return false;
  if (!IsJSONType(el->GetAttribute("type"))) return false;
  out->name = *merge;
  out->text.clear();
  for (const html::Node* c = el->first_child(); c; c = c->next_sibling()) {
    if (c->type() == html::NodeType::kText) out->text += c->data();
  }
  out->ephemeral = HasWord(*wisp, "ephemeral");
  return true;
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

std::vector<RawTag> LiveTags(std::string_view page, TagNames names) {
  std::vector<RawTag> tags;
  auto doc = html::Parse(page);
  if (!doc) return tags;
  const RE2& pattern = names == TagNames::kBlockEditor ? BlockEditorNamePattern() : OldPageNamePattern();
  // Depth-first in document order; template and noscript subtrees are skipped.
  std::vector<const html::Node*> stack{(*doc)->root()};
  while (!stack.empty()) {
    const html::Node* n = stack.back();
    stack.pop_back();
    if (n->is_element()) {
      const std::string& tag = n->tag();
      if (tag == "template" || tag == "noscript") continue;
      RawTag raw;
      if (tag == "script" && LiveTagOf(n, pattern, &raw)) tags.push_back(std::move(raw));
    }
    for (const html::Node* c = n->last_child(); c; c = c->prev_sibling()) stack.push_back(c);
  }
  return tags;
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

Inspection Inspect(std::string_view page) {
  Inspection out;
  if (!MentionsMerge(page)) return out;
  std::vector<RawTag> raw = LiveTags(page, TagNames::kBlockEditor);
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

bool ClaimsYPage(std::string_view page) {
  if (!MentionsMerge(page)) return false;
  for (const RawTag& r : LiveTags(page, TagNames::kBlockEditor)) {
    auto value = ParsePageJSON(r.text);
    if (value && ClaimsY(*value)) return true;
  }
  return false;
}

bool OldBlockeditorFormat(std::string_view page) {
  if (!MentionsMerge(page)) return false;
  for (const RawTag& r : LiveTags(page, TagNames::kOldPage)) {
    auto value = ParsePageJSON(r.text);
    if (value && (Member(*value, "y") || Member(*value, "v"))) return true;
  }
  return false;
}

}  // namespace fernwick::pageadmission
