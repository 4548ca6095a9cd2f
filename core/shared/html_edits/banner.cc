#include "core/shared/html_edits/banner.h"

#include <string.h>

#include <algorithm>
#include <optional>

#include "core/shared/html_edits/markup_scan.h"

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
  // One scan finds </html> and a </body> before it (which counts only
  // when </html> comes after it).
  const CloseTags found = FindCloseTags(doc, tag->close + 1, "body", "html");
  size_t at = doc.size();
  if (found.stop != npos) at = found.name != npos ? found.name : found.stop;
  // In place when the string has room (only the bytes after the banner
  // move), else one copy of exactly the new size.
  if (doc.capacity() - doc.size() >= wrapped.size()) {
    doc.insert(at, wrapped);
    return doc;
  }
  return InsertAt(doc, at, wrapped);
}

namespace {

// Where needle is at or after from (npos: nowhere). memmem skips ahead far
// faster than find, which stops at every "<" of a page.
size_t FindMarker(std::string_view doc, std::string_view needle, size_t from) {
  if (from > doc.size()) return npos;
  const void* at = ::memmem(doc.data() + from, doc.size() - from, needle.data(), needle.size());
  return at ? static_cast<size_t>(static_cast<const char*>(at) - doc.data()) : npos;
}

}  // namespace

std::string StripBanner(std::string doc) {
  doc = StripOfflineBoot(std::move(doc));
  size_t start = FindMarker(doc, kBannerStart, 0);
  if (start == npos || FindMarker(doc, kBannerEnd, start + kBannerStart.size()) == npos) return doc;
  // Removing a block can join the bytes on its two sides into a new start
  // marker, which then counts like any other: the kept bytes (out) never
  // hold a whole start marker, so the next one either straddles the end of
  // out and the rest of the input, or lies wholly in the rest. Every byte is
  // looked at a bounded number of times and the result is built once.
  std::string out;
  out.reserve(doc.size());
  std::string_view in = doc;
  size_t p = 0;
  for (;;) {
    // The earliest start marker that begins inside out's tail.
    size_t straddle = 0;  // bytes of the marker inside out
    for (size_t k = std::min(out.size(), kBannerStart.size() - 1); k > 0; k--) {
      if (std::string_view(out).ends_with(kBannerStart.substr(0, k)) &&
          in.substr(p).starts_with(kBannerStart.substr(k))) {
        straddle = k;
        break;
      }
    }
    size_t marker_end;  // in `in`, just past the start marker
    size_t keep_to;     // bytes of `in` from p that stay
    if (straddle > 0) {
      marker_end = p + kBannerStart.size() - straddle;
      keep_to = p;
    } else {
      size_t s = FindMarker(in, kBannerStart, p);
      if (s == npos) break;
      marker_end = s + kBannerStart.size();
      keep_to = s;
    }
    size_t end = FindMarker(in, kBannerEnd, marker_end);
    if (end == npos) break;
    out.append(in.substr(p, keep_to - p));
    out.resize(out.size() - straddle);
    p = end + kBannerEnd.size();
  }
  out.append(in.substr(p));
  return out;
}

namespace {

// Where the boot tag is at or after from (npos: nowhere). memmem skips
// ahead far faster than a search that stops at every "<".
size_t FindBootTag(std::string_view doc, size_t from) {
  const void* at = ::memmem(doc.data() + from, doc.size() - from, kOfflineBootTag.data(), kOfflineBootTag.size());
  return at ? static_cast<size_t>(static_cast<const char*>(at) - doc.data()) : npos;
}

}  // namespace

std::string StripOfflineBoot(std::string doc) {
  size_t at = FindBootTag(doc, 0);
  if (at == npos) return doc;
  std::string out;
  out.reserve(doc.size());
  size_t copied = 0;
  for (; at != npos; at = FindBootTag(doc, copied)) {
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
