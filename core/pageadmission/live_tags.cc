#include "core/pageadmission/live_tags.h"

#include <re2/re2.h>

#include <map>
#include <set>
#include <unordered_set>

#include "core/pageadmission/page_inspection.h"
#include "core/pageadmission/page_json.h"
#include "core/pageadmission/page_tag.h"
#include "core/pageadmission/patterns.h"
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

// The live tag of a script start tag (the first of repeated attributes
// counting), or false when it is none; the text is filled in later.
bool LiveTagOf(const html::Token& t, const RE2& names, RawTag* out) {
  if (t.Attr("src")) return false;
  const html::TokenAttribute* merge = t.Attr("merge");
  if (!merge || !Matches(AnyNamePattern(), merge->value) || !Matches(names, merge->value)) return false;
  const html::TokenAttribute* wisp = t.Attr("wisp");
  if (!wisp || !HasWord(wisp->value, "live")) return false;
  const html::TokenAttribute* type = t.Attr("type");
  if (!type || !IsJSONType(&type->value)) return false;
  out->name = merge->value;
  out->text.clear();
  out->ephemeral = HasWord(wisp->value, "ephemeral");
  return true;
}

// The stack of open template and noscript elements whose content is skipped
// by the article walk.
class SkippedRegions {
 public:
  void See(const html::Token& t) {
    const bool skipper = t.name == "template" || t.name == "noscript";
    if (!skipper) return;
    if (t.type == html::TokenType::kStartTag && !t.self_closing) {
      open_.push_back(t.name);
    } else if (t.type == html::TokenType::kEndTag) {
      for (size_t i = open_.size(); i-- > 0;) {
        if (open_[i] == t.name) {
          open_.resize(i);
          break;
        }
      }
    }
  }
  bool inside() const { return !open_.empty(); }

 private:
  std::vector<std::string> open_;
};

// A tag's attributes, a repeated one keeping its last value (as the article
// walk reads them).
std::map<std::string, std::string> LastAttributes(const html::Token& t) {
  std::map<std::string, std::string> attrs;
  for (const html::TokenAttribute& a : t.attrs) attrs[a.name] = a.value;
  return attrs;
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

namespace {

// What a page mentions, in one pass: "merge" and "<article" in any ASCII
// letter case. A page with neither yields nothing to an inspection (live
// tags and the page tag need a merge attribute; articles their start tag),
// so it is not scanned.
PageMentions MentionsOf(std::string_view page) {
  static constexpr std::string_view kArticle = "<article";
  bool merge = false, article = false;
  auto at = [&](size_t i, std::string_view word) {
    if (page.size() - i < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k) {
      if ((page[i + k] | 0x20) != (word[k] | 0x20)) return false;
    }
    return true;
  };
  for (size_t i = 0; i < page.size() && !(merge && article); ++i) {
    const char c = static_cast<char>(page[i] | 0x20);
    if (c == 'm' && !merge) merge = at(i, kMergeWord);
    else if (page[i] == '<' && !article) article = at(i, kArticle);
  }
  return PageMentions{merge || article, merge};
}

}  // namespace

PageInspection::PageInspection(std::string_view page) : PageInspection(page, MentionsOf(page)) {}

PageInspection::PageInspection(std::string_view page, PageMentions mentions) : page_(page) {
  if (!mentions.tags) return;
  const bool merge = mentions.merge;
  html::Tokenizer tok(page);
  html::Token t;
  SkippedRegions skipped;
  int open_articles = 0;
  bool page_open = false, inside_article = false, closed = false;
  size_t start = 0, end = 0;
  RawTag* live = nullptr;  // the live tag whose text is being read
  int revs = 0;
  // Only a live tag's text is read: the rest is not decoded.
  for (;;) {
    tok.set_skip_text(live == nullptr);
    if (!tok.Next(&t)) break;
    skipped.See(t);
    const bool outside = !skipped.inside();
    if (t.type == html::TokenType::kText) {
      if (live != nullptr) live->text += t.data;
      continue;
    }
    // Anything but text ends a script's content.
    live = nullptr;
    if (t.type == html::TokenType::kStartTag && t.name == "article") {
      const bool marked = t.Attr("data-blockeditor") != nullptr;
      if (outside && marked && ++revs == 1) rev_ = LastAttributes(t)["data-rev"];
      if (t.self_closing) continue;
      if (outside && marked) {
        ++located_.articles;
        ++article_count_;
        article_at_ = static_cast<ptrdiff_t>(t.span.begin);
        open_before_article_ = open_articles;
      }
      ++open_articles;
    } else if (t.type == html::TokenType::kEndTag && t.name == "article") {
      if (open_articles > 0) --open_articles;
    } else if (t.type == html::TokenType::kStartTag && t.name == "script") {
      if (outside && merge) {
        RawTag raw;
        if (LiveTagOf(t, BlockEditorNamePattern(), &raw)) {
          block_tags_.push_back(std::move(raw));
          live = &block_tags_.back();
        } else if (LiveTagOf(t, OldPageNamePattern(), &raw)) {
          old_tags_.push_back(std::move(raw));
          live = &old_tags_.back();
        }
      }
      if (outside && !t.self_closing && !page_open && PageScript(LastAttributes(t))) {
        start = t.span.begin;
        ++page_scripts_;
        if (open_articles > 0) inside_article = true;
        page_open = true;
      }
    } else if (t.type == html::TokenType::kEndTag && t.name == "script" && page_open) {
      end = t.span.end;
      page_open = false;
      closed = true;
    }
  }
  if (revs != 1) rev_.clear();
  if (page_scripts_ == 1 && !inside_article && closed) {
    located_.start = static_cast<ptrdiff_t>(start);
    located_.end = end;
  }
}

const Inspection& PageInspection::Kind() const {
  if (!kind_) kind_ = InspectTags(block_tags_);
  return *kind_;
}

bool PageInspection::ClaimsYPage() const {
  for (const RawTag& r : block_tags_) {
    auto value = ParsePageJSON(r.text);
    if (value && ClaimsY(*value)) return true;
  }
  return false;
}

bool PageInspection::OldFormat() const {
  for (const RawTag& r : old_tags_) {
    auto value = ParsePageJSON(r.text);
    if (value && (Member(*value, "y") || Member(*value, "v"))) return true;
  }
  return false;
}

std::vector<RawTag> LiveTags(std::string_view page, TagNames names) {
  return PageInspection(page).Tags(names);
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

Inspection Inspect(std::string_view page) { return PageInspection(page).Kind(); }

bool ClaimsYPage(std::string_view page) { return PageInspection(page).ClaimsYPage(); }

bool OldBlockeditorFormat(std::string_view page) { return PageInspection(page).OldFormat(); }

}  // namespace fernwick::pageadmission
