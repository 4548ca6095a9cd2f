#include "core/htmlutil/banner.h"

#include <optional>

#include "core/htmlutil/markup_scan.h"

namespace fernwick::htmlutil {

namespace {

constexpr size_t npos = std::string_view::npos;

std::string InsertAt(const std::string& doc, size_t at, std::string_view what) {
  std::string out;
  out.reserve(doc.size() + what.size());
  out.append(doc, 0, at);
  out += what;
  out.append(doc, at);
  return out;
}

// Where head insertion goes: after the <head> start tag that follows the
// <html> tag past white space and comments, else right after the <html> tag.
size_t HeadInsertionPoint(std::string_view doc, size_t after_html) {
  size_t i = after_html;
  while (i < doc.size()) {
    if (IsHtmlSpace(doc[i])) {
      i++;
    } else if (doc.compare(i, 4, "<!--") == 0) {
      i = SkipComment(doc, i);
      if (i == npos) return after_html;
    } else {
      break;
    }
  }
  constexpr std::string_view kHead = "<head";
  if (i + kHead.size() >= doc.size() || !EqualFoldAscii(doc.substr(i, kHead.size()), kHead)) {
    return after_html;
  }
  char d = doc[i + kHead.size()];
  if (!IsHtmlSpace(d) && d != '/' && d != '>') return after_html;
  size_t gt = FindQuotedTagEnd(doc, i + kHead.size());
  return gt == npos ? after_html : gt + 1;
}

}  // namespace

std::string WrapBanner(std::string_view banner) {
  std::string out;
  out.reserve(kBannerStart.size() + banner.size() + kBannerEnd.size());
  out += kBannerStart;
  out += banner;
  out += kBannerEnd;
  return out;
}

std::string InjectBanner(std::string doc, std::string_view wrapped) {
  std::optional<TagSpan> tag = FindHtmlStartTag(doc);
  if (!tag) return doc;
  size_t html_close = FindCloseTag(doc, tag->close + 1, "html");
  if (html_close == npos) {
    doc += wrapped;
    return doc;
  }
  size_t body_close = FindCloseTag(doc, tag->close + 1, "body");
  size_t at = (body_close != npos && body_close < html_close) ? body_close : html_close;
  return InsertAt(doc, at, wrapped);
}

std::string StripBanner(std::string doc) {
  doc = StripOfflineBoot(std::move(doc));
  for (;;) {
    size_t start = doc.find(kBannerStart);
    if (start == npos) return doc;
    size_t end = doc.find(kBannerEnd, start + kBannerStart.size());
    if (end == npos) return doc;
    doc.erase(start, end + kBannerEnd.size() - start);
  }
}

std::string StripOfflineBoot(std::string doc) {
  size_t at = doc.find(kOfflineBootTag);
  if (at == npos) return doc;
  std::string out;
  out.reserve(doc.size());
  size_t copied = 0;
  for (; at != npos; at = doc.find(kOfflineBootTag, copied)) {
    out.append(doc, copied, at - copied);
    copied = at + kOfflineBootTag.size();
  }
  out.append(doc, copied);
  return out;
}

std::string InsertAtHeadStart(std::string doc, std::string_view markup) {
  std::optional<TagSpan> tag = FindHtmlStartTag(doc);
  if (!tag) return doc;
  return InsertAt(doc, HeadInsertionPoint(doc, tag->close + 1), markup);
}

}  // namespace fernwick::htmlutil
