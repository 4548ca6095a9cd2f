#include "core/history/admission/page_tag.h"

#include <vector>

#include "core/history/admission/live_tags.h"
#include "core/history/admission/page_inspection.h"
#include "core/history/admission/patterns.h"

namespace fernwick::pageadmission {
namespace {

bool AllSpace(std::string_view s) {
  for (char c : s) {
    if (!IsAsciiSpace(c)) return false;
  }
  return true;
}

size_t LineStart(std::string_view page, size_t at) {
  size_t nl = page.rfind('\n', at == 0 ? 0 : at - 1);
  if (at == 0 || nl == std::string_view::npos) return 0;
  return nl + 1;
}

// The page tag's span when the page is "yjs" with exactly one article.
bool YjsPageTag(const PageInspection& page, PageTagSpan* span) {
  *span = page.Located();
  if (span->start < 0 || span->articles != 1) return false;
  return page.Kind().kind == PageKind::kYjs;
}

}  // namespace

PageTagSpan LocatePage(std::string_view page) { return PageInspection(page).Located(); }

std::pair<ptrdiff_t, int> LocateArticle(std::string_view page) { return PageInspection(page).Article(); }

std::string PageRev(std::string_view page) { return PageInspection(page).Rev(); }

bool PageTag(std::string_view page, std::string* tag) { return PageTag(PageInspection(page), tag); }

std::string StripPageTag(std::string_view page) { return StripPageTag(PageInspection(page)); }

std::string InsertPageTag(std::string_view page, std::string_view tag) {
  return InsertPageTag(PageInspection(page), tag);
}

bool PageTag(const PageInspection& page, std::string* tag) {
  PageTagSpan span;
  if (!YjsPageTag(page, &span)) {
    tag->clear();
    return false;
  }
  tag->assign(page.page().substr(span.start, span.end - span.start));
  return true;
}

std::string StripPageTag(const PageInspection& inspected) {
  const std::string_view page = inspected.page();
  PageTagSpan span;
  if (!YjsPageTag(inspected, &span)) return std::string(page);
  size_t from = static_cast<size_t>(span.start), to = span.end;
  const size_t line_start = LineStart(page, from);
  size_t nl = page.find('\n', to);
  const size_t line_end = nl == std::string_view::npos ? page.size() : nl + 1;
  if (AllSpace(page.substr(line_start, from - line_start)) && AllSpace(page.substr(to, line_end - to))) {
    from = line_start;
    to = line_end;
  }
  std::string out;
  out.reserve(page.size() - (to - from));
  out.append(page.substr(0, from)).append(page.substr(to));
  return out;
}

// The Part's last step (the result's page tag is the tag and the result
// strips back to the page) is decided without scanning the result: the tag
// text alone must scan as one complete page tag whose value makes a "yjs"
// page, ending where its end tag ends (so the tokens after it are the
// page's own), and the page must hold no page tag of its own and no article
// open around the one it inserts before. Stripping then cuts exactly the
// tag and the line break added after it.
std::string InsertPageTag(const PageInspection& inspected, std::string_view tag) {
  const std::string_view page = inspected.page();
  if (inspected.Kind().kind != PageKind::kNone) return std::string(page);
  auto [at_signed, count] = inspected.Article();
  if (count != 1 || at_signed < 0) return std::string(page);
  if (inspected.page_scripts() != 0 || inspected.open_before_article() != 0) return std::string(page);
  const PageInspection alone(tag);
  const PageTagSpan& own = alone.Located();
  if (own.start != 0 || own.end != tag.size() || alone.page_scripts() != 1 || own.articles != 0 ||
      alone.Tags(TagNames::kBlockEditor).size() != 1 || alone.Kind().kind != PageKind::kYjs) {
    return std::string(page);
  }
  const size_t at = static_cast<size_t>(at_signed);
  const size_t line_start = LineStart(page, at);
  const std::string_view indent = page.substr(line_start, at - line_start);
  std::string out;
  out.reserve(page.size() + tag.size() + indent.size() + 2);
  out.append(page.substr(0, at)).append(tag);
  if (AllSpace(indent)) {
    const bool crlf = line_start >= 2 && page[line_start - 2] == '\r';
    out.append(crlf ? "\r\n" : "\n").append(indent);
  }
  out.append(page.substr(at));
  return out;
}

std::string PageRev(const PageInspection& page) { return page.Rev(); }

}  // namespace fernwick::pageadmission
