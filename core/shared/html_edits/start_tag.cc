#include "core/shared/html_edits/start_tag.h"

#include "lib/base/strings.h"

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include <re2/re2.h>

#include "core/shared/html_edits/markup_scan.h"

namespace fernwick::htmlutil {

namespace {

constexpr std::string_view kTagOpen = "<html";

// Names cleared and written by each edit, in this order.
constexpr std::array<std::string_view, 2> kTokenAttrs = {kSaveTokenAttr, kFernwickTokenAttr};
constexpr std::array<std::string_view, 3> kStrippedTokenAttrs = {
    kSaveTokenAttr, kFernwickTokenAttr, kSiteVisibilityAttr};
constexpr std::array<std::string_view, 2> kPageIdAttrs = {kDocumentIdAttr, kFernwickIdAttr};
constexpr std::array<std::string_view, 1> kEtagAttrs = {kDocumentEtagAttr};
constexpr std::array<std::string_view, 1> kAppIdAttrs = {kAppIdAttr};
constexpr std::array<std::string_view, 1> kDocumentIdOnly = {kDocumentIdAttr};

// Patterns see each byte as one character (Latin-1), so values in any
// encoding, valid UTF-8 or not, are walked the same way.
RE2::Options PatternOptions(bool case_sensitive) {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_case_sensitive(case_sensitive);
  o.set_log_errors(false);
  return o;
}

// One attribute token: white space, the name (group 1), an optional value.
const RE2& AttrTokenPattern() {
  static const RE2 re(R"re(\s+([^\s=/>]+)(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?)re",
                      PatternOptions(true));
  return re;
}

// The named attribute with "=" and no white space around it; the value is
// group 1. One compiled pattern per page-id name.
const RE2& NamedAttrPattern(std::string_view name) {
  static const std::array<std::unique_ptr<RE2>, kPageIdAttrs.size()> patterns = [] {
    std::array<std::unique_ptr<RE2>, kPageIdAttrs.size()> p;
    for (size_t i = 0; i < kPageIdAttrs.size(); i++) {
      std::string src = R"re(\s+)re" + RE2::QuoteMeta(re2::StringPiece(kPageIdAttrs[i].data(),
                                                                        kPageIdAttrs[i].size())) +
                        R"re(=("[^"]*"|'[^']*'|\S+))re";
      p[i] = std::make_unique<RE2>(src, PatternOptions(false));
    }
    return p;
  }();
  for (size_t i = 0; i < kPageIdAttrs.size(); i++) {
    if (kPageIdAttrs[i] == name) return *patterns[i];
  }
  return *patterns[0];  // unreachable: only page-id names are read
}

template <size_t N>
bool Listed(std::string_view name, const std::array<std::string_view, N>& names) {
  for (std::string_view n : names) {
    if (EqualFoldAscii(name, n)) return true;
  }
  return false;
}

// The attribute area without the listed attributes; nullopt when no token
// was removed (the area stays as it was).
template <size_t N>
std::optional<std::string> RemoveAll(std::string_view area,
                                     const std::array<std::string_view, N>& names) {
  const RE2& re = AttrTokenPattern();
  re2::StringPiece text(area.data(), area.size());
  re2::StringPiece m[2];
  std::string out;
  size_t copied = 0;
  size_t pos = 0;
  bool removed = false;
  while (pos < area.size() && re.Match(text, pos, area.size(), RE2::UNANCHORED, m, 2)) {
    size_t start = static_cast<size_t>(m[0].data() - area.data());
    size_t end = start + m[0].size();
    std::string_view name(m[1].data(), m[1].size());
    if (Listed(name, names)) {
      if (!removed) out.reserve(area.size());
      out.append(area.substr(copied, start - copied));
      copied = end;
      removed = true;
    }
    pos = end;
  }
  if (!removed) return std::nullopt;
  out.append(area.substr(copied));
  return out;
}


// The bytes between "<html" and ">".
std::string_view AttrArea(std::string_view doc, const TagSpan& tag) {
  size_t from = tag.open + kTagOpen.size();
  return doc.substr(from, tag.close - from);
}

// doc with tag's attribute area replaced by area, in place: the rest of the
// page moves within the string, which is not copied when it has the room.
std::string WithAttrArea(std::string doc, const TagSpan& tag, std::string_view area) {
  const size_t from = tag.open + kTagOpen.size();
  doc.replace(from, tag.close - from, area);
  return doc;
}

// Removes the listed attributes, then writes each of `write` with the value
// right after "<html" (the tag rewritten in place, WithAttrArea).
template <size_t R, size_t W>
std::string InjectAttr(std::string doc, const std::array<std::string_view, R>& remove,
                       std::string_view value, const std::array<std::string_view, W>& write) {
  std::optional<TagSpan> tag = FindHtmlStartTag(doc);
  if (!tag) return doc;
  const std::string_view area = AttrArea(doc, *tag);
  std::optional<std::string> cleaned = RemoveAll(area, remove);
  const std::string escaped = EscapeValue(value);
  std::string attrs;
  attrs.reserve(W * (escaped.size() + 20) + (cleaned ? cleaned->size() : area.size()));
  for (std::string_view name : write) {
    attrs += ' ';
    attrs += name;
    attrs += "=\"";
    attrs += escaped;
    attrs += '"';
  }
  attrs += cleaned ? std::string_view(*cleaned) : area;
  return WithAttrArea(std::move(doc), *tag, attrs);
}

// Removes the listed attributes; the same string when none is there.
template <size_t N>
std::string StripAttr(std::string doc, const std::array<std::string_view, N>& names) {
  std::optional<TagSpan> tag = FindHtmlStartTag(doc);
  if (!tag) return doc;
  std::optional<std::string> cleaned = RemoveAll(AttrArea(doc, *tag), names);
  if (!cleaned) return doc;
  return WithAttrArea(std::move(doc), *tag, *cleaned);
}

// The tag's attribute area after StripToken's removals, in its order;
// nullopt when none removes anything.
std::optional<std::string> WithoutServedAttrs(std::string_view doc, const TagSpan& tag) {
  std::optional<std::string> area;
  auto strip = [&](const auto& names) {
    if (std::optional<std::string> cleaned = RemoveAll(area ? std::string_view(*area) : AttrArea(doc, tag), names))
      area = std::move(*cleaned);
  };
  strip(kStrippedTokenAttrs);
  strip(kEtagAttrs);
  strip(kAppIdAttrs);
  return area;
}

}  // namespace

bool HasHTMLTag(std::string_view doc) { return FindHtmlStartTag(doc).has_value(); }

bool CarriesServedAttrs(std::string_view doc) {
  std::optional<TagSpan> tag = FindHtmlStartTag(doc);
  return tag && WithoutServedAttrs(doc, *tag).has_value();
}

bool IsCompleteHTMLDocument(std::string_view doc) {
  std::optional<TagSpan> tag = FindHtmlStartTag(doc);
  return tag && FindCloseTag(doc, tag->close + 1, "html") != std::string_view::npos;
}

std::string InjectToken(std::string doc, std::string_view token) {
  return InjectAttr(std::move(doc), kTokenAttrs, token, kTokenAttrs);
}

std::string StripToken(std::string doc) {
  // One rewrite of the tag, in place (a saved page carries the served
  // attributes, and copying a large one is what would cost).
  std::optional<TagSpan> tag = FindHtmlStartTag(doc);
  if (!tag) return doc;
  std::optional<std::string> cleaned = WithoutServedAttrs(doc, *tag);
  if (!cleaned) return doc;
  return WithAttrArea(std::move(doc), *tag, *cleaned);
}

std::string InjectDocumentETag(std::string doc, std::string_view etag) {
  return InjectAttr(std::move(doc), kEtagAttrs, etag, kEtagAttrs);
}

std::string StripDocumentETag(std::string doc) { return StripAttr(std::move(doc), kEtagAttrs); }

std::string InjectAppID(std::string doc, std::string_view app_id) {
  if (app_id.empty()) return doc;
  return InjectAttr(std::move(doc), kAppIdAttrs, app_id, kAppIdAttrs);
}

std::string StripAppID(std::string doc) { return StripAttr(std::move(doc), kAppIdAttrs); }

std::string ReadFernwickID(std::string_view doc) {
  std::optional<TagSpan> tag = FindHtmlStartTag(doc);
  if (!tag) return "";
  // The tag without its closing ">", so an unquoted last value does not
  // take the ">" with it.
  std::string_view text = doc.substr(tag->open, tag->close - tag->open);
  re2::StringPiece input(text.data(), text.size());
  for (std::string_view name : kPageIdAttrs) {
    re2::StringPiece value;
    if (!RE2::PartialMatch(input, NamedAttrPattern(name), &value)) continue;
    std::string_view v(value.data(), value.size());
    if (v.size() > 1 && (v.front() == '"' || v.front() == '\'')) v = v.substr(1, v.size() - 2);
    return std::string(v);
  }
  return "";
}

std::string SetFernwickID(std::string doc, std::string_view id) {
  return InjectAttr(std::move(doc), kPageIdAttrs, id, kDocumentIdOnly);
}

std::string StripFernwickID(std::string doc) { return StripAttr(std::move(doc), kPageIdAttrs); }

std::string EscapeValue(std::string_view v) { return base::EscapeHTML(v); }

}  // namespace fernwick::htmlutil
