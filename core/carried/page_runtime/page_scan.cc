#include "core/carried/page_runtime/page_scan.h"

#include <algorithm>
#include <optional>

#include "lib/base/strings.h"
#include "lib/html/tokenizer.h"

namespace fernwick::wispruntime {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Characters that force an unquoted attribute value into quotes.
bool NeedsQuotes(std::string_view s) {
  return s.find_first_of(std::string_view(" \t\n\v\f\r\"'<>=`", 12)) != std::string_view::npos;
}

// The range [name, end of value) of the first attribute called name in the
// tag's bytes, relative to the tag.
std::optional<std::pair<size_t, size_t>> AttributeBounds(std::string_view tag, std::string_view name) {
  size_t i = 1;  // past "<"
  while (i < tag.size() && !IsSpace(tag[i]) && tag[i] != '/' && tag[i] != '>') i++;
  while (i < tag.size()) {
    while (i < tag.size() && (IsSpace(tag[i]) || tag[i] == '/')) i++;
    if (i >= tag.size() || tag[i] == '>') break;
    size_t name_begin = i;
    while (i < tag.size() && !IsSpace(tag[i]) && tag[i] != '/' && tag[i] != '=' && tag[i] != '>') i++;
    std::string attr = base::ToLower(tag.substr(name_begin, i - name_begin));
    while (i < tag.size() && IsSpace(tag[i])) i++;
    if (i < tag.size() && tag[i] == '=') {
      i++;
      while (i < tag.size() && IsSpace(tag[i])) i++;
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        size_t close = tag.find(tag[i], i + 1);
        i = close == std::string_view::npos ? tag.size() : close + 1;
      } else {
        while (i < tag.size() && !IsSpace(tag[i]) && tag[i] != '>') i++;
      }
    }
    if (attr == name) return std::pair{name_begin, i};
  }
  return std::nullopt;
}

// The value's raw bytes inside an attribute's range, and its quote.
struct ValueBounds {
  size_t begin, end;
  char quote;
};

ValueBounds ValueBoundsIn(std::string_view attr, size_t offset) {
  size_t eq = attr.find('=');
  if (eq == std::string_view::npos) return {offset + attr.size(), offset + attr.size(), 0};
  size_t i = eq + 1;
  while (i < attr.size() && IsSpace(attr[i])) i++;
  if (i < attr.size() && (attr[i] == '"' || attr[i] == '\'')) {
    char q = attr[i];
    size_t last = attr.rfind(q);
    size_t end = last > i ? last : attr.size();
    return {offset + i + 1, offset + end, q};
  }
  return {offset + i, offset + attr.size(), 0};
}

bool RelIsRuntime(const html::Token& t) {
  const html::TokenAttribute* rel = t.Attr("rel");
  if (!rel) return false;
  for (const std::string& word : base::Fields(base::ToLower(rel->value)))
    if (word == "stylesheet" || word == "preload" || word == "modulepreload") return true;
  return false;
}

// How the browser fetches the script t's src names: a type that is empty or
// a JavaScript type runs it as a classic script, "module" as a module; any
// other type is data the browser does not fetch. A crossorigin attribute
// changes the request's mode (nomodule: never run) and gives kOther.
FetchKind ScriptFetch(const html::Token& t) {
  if (t.Attr("crossorigin")) return FetchKind::kOther;
  const html::TokenAttribute* type = t.Attr("type");
  const std::string kind = type ? base::ToLower(base::TrimSpace(type->value)) : std::string();
  if (kind == "module") return FetchKind::kModuleScript;
  if (t.Attr("nomodule")) return FetchKind::kOther;
  if (kind.empty() || kind == "text/javascript" || kind == "application/javascript") return FetchKind::kClassicScript;
  return FetchKind::kOther;
}

}  // namespace

ScanResult Scan(std::string_view page) {
  ScanResult out;
  html::Tokenizer tokenizer(page);
  // Only script, link and meta tags are read: text and the other tags'
  // values are left undecoded.
  tokenizer.set_skim(true);
  html::Token t;
  std::optional<DescriptorSpan> open;
  std::vector<DescriptorSpan>* open_list = nullptr;  // where open goes once closed
  while (tokenizer.Next(&t)) {
    if (t.type == html::TokenType::kEndTag) {
      if (t.name == "script" && open) {
        open->end_tag_begin = t.span.begin;
        open->end_tag_end = t.span.end;
        open_list->push_back(*open);
        open.reset();
      }
      continue;
    }
    if (t.type != html::TokenType::kStartTag) continue;
    if (t.name != "meta" && t.name != "script" && t.name != "link") continue;
    tokenizer.DecodeSkimmedValues(&t);
    if (t.name == "meta") {
      const html::TokenAttribute* equiv = t.Attr("http-equiv");
      if (equiv && base::ToLower(base::TrimSpace(equiv->value)) == "content-security-policy") out.policy_meta = true;
      continue;
    }
    if (t.name == "script") {
      const html::TokenAttribute* id = t.Attr("id");
      if (id && (id->value == kMapID || id->value == kReadyID)) {
        open = DescriptorSpan{t.span.begin, t.span.end, 0, 0};
        open_list = id->value == kMapID ? &out.blocks : &out.stubs;
      }
    }
    std::string_view attr_name;
    if (t.name == "script" && t.Attr("src")) attr_name = "src";
    else if (t.name == "link" && t.Attr("href") && RelIsRuntime(t)) attr_name = "href";
    if (attr_name.empty()) continue;
    std::string_view tag = page.substr(t.span.begin, t.span.size());
    auto bounds = AttributeBounds(tag, attr_name);
    if (!bounds) continue;
    ValueBounds vb =
        ValueBoundsIn(tag.substr(bounds->first, bounds->second - bounds->first), t.span.begin + bounds->first);
    if (vb.end > page.size() || vb.begin > vb.end) continue;
    const bool script = t.name == "script";
    out.candidates.push_back(Candidate{t.Attr(attr_name)->value, std::string(page.substr(vb.begin, vb.end - vb.begin)),
                                       vb.begin, vb.end, t.span.begin, vb.quote,
                                       script ? ScriptFetch(t) : FetchKind::kOther,
                                       std::min(page.size(), vb.end + (vb.quote != 0 ? 1 : 0)), script,
                                       script && (t.Attr("async") || t.Attr("defer") || t.Attr("blocking"))});
  }
  if (open) {
    open->end_tag_begin = open->end_tag_end = page.size();
    open_list->push_back(*open);
  }
  return out;
}

std::string ApplySplices(std::string_view text, std::vector<Splice> splices) {
  std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.begin > b.begin; });
  // The edits that stand, highest start first: each ends at or before the
  // start of the one kept before it.
  std::vector<const Splice*> kept;
  size_t limit = text.size();  // start of the lowest edit kept so far
  size_t size = text.size();
  for (const Splice& s : splices) {
    if (s.begin > s.end || s.end > limit) continue;
    kept.push_back(&s);
    size += s.text.size() - (s.end - s.begin);
    // A zero-length insertion leaves room for another edit at the same place.
    limit = s.begin;
  }
  // Written front to back in one pass (an insertion kept later lands before
  // one kept earlier at the same place).
  std::string out;
  out.reserve(size);
  size_t at = 0;
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
    out.append(text.substr(at, (*it)->begin - at));
    out.append((*it)->text);
    at = (*it)->end;
  }
  out.append(text.substr(at));
  return out;
}

std::string AttributeText(std::string_view text, char quote) {
  std::string s = base::ReplaceAll(text, "&", "&amp;");
  if (quote == '"') return base::ReplaceAll(s, "\"", "&quot;");
  if (quote == '\'') return base::ReplaceAll(s, "'", "&#39;");
  if (!NeedsQuotes(s)) return s;
  return "\"" + base::ReplaceAll(s, "\"", "&quot;") + "\"";
}

std::string Respelled(std::string_view raw, std::string_view value, std::string_view replacement, char quote) {
  size_t k = 0;
  while (k < value.size() && k < replacement.size() &&
         value[value.size() - 1 - k] == replacement[replacement.size() - 1 - k])
    k++;
  std::string_view v1 = value.substr(0, value.size() - k);
  std::string_view n1 = replacement.substr(0, replacement.size() - k);
  if (v1.find('&') == std::string_view::npos && raw.starts_with(v1)) {
    if (quote == 0 && NeedsQuotes(n1)) return AttributeText(replacement, quote);
    return AttributeText(n1, quote) + std::string(raw.substr(v1.size()));
  }
  return AttributeText(replacement, quote);
}

}  // namespace fernwick::wispruntime
